/*
 * Answers CardDAV requests for one address book kept in a station's database. Book::Handle checks
 * the path, reopens a closed database and passes the request to Impl::Dispatch, which turns the
 * path into a Target and picks the method. Reads query the database and build their XML through
 * MultiStatus; writes drive the station's record functions, and refusal turns the station's
 * messages into HTTP statuses. Change counters supply both the ETags of cards and the sync token
 * of the book. Settle runs once a dispatched request is answered, so that no lock or message
 * passes to the next one.
 */
#include "app/serve/dav.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>
#include <optional>

#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/save.h"
#include "store/book_identity.h"
#include "store/card_changes.h"
#include "store/open_database.h"
#include "store/report_error.h"
#include "store/station.h"
#include "transfer/vcard.h"

namespace vt::dav {

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCard = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString kCs = QStringLiteral("http://calendarserver.org/ns/");
constexpr int kCardVersion = 3;  // the version every CardDAV client reads
// 1,048,576 bytes, announced to clients as max-resource-size.
constexpr long long kMaxResource = 1024 * 1024;

QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Percent-encodes the path and then escapes it for XML. "/" and "@" stay as they are, so the path
// keeps its parts: "/a b.vcf" becomes "/a%20b.vcf".
QByteArray hrefOf(const QString& path) {
    return escaped(QString::fromUtf8(QUrl::toPercentEncoding(path, "/@")));
}

Response plain(int status, const QString& text = {}) {
    Response r;
    r.status = status;
    if (!text.isEmpty()) {
        r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        r.body = text.toUtf8() + '\n';
    }
    return r;
}

// The condition becomes an element name and goes in unescaped, so callers must pass fixed names
// and never text from the request. Its namespace is bound to the prefix x on the element itself.
Response davError(int status, const QString& ns, const QString& condition) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
    r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:error xmlns:d=\"DAV:\"><x:" +
             condition.toUtf8() + " xmlns:x=\"" + escaped(ns) + "\"/></d:error>\n";
    return r;
}

// The answer for a write the station refused or could not make, from what it said: a
// lock is 423, a full disk 507, any other failure of the store 503 (nothing was written:
// the save code rolls back), and a refusal of the card itself 409.
Response refusal(const QString& said) {
    // Only the first line is sent to the client; the tests below look at the whole message.
    const QString first = said.section(u'\n', 0, 0);
    if (said.startsWith(QLatin1String("This record is currently locked by ")) ||
        said == QLatin1String("The Current Record Is Locked By Another User."))
        return plain(423, first);
    // The record vanished while it was being written, which for the client is the same as a card
    // that does not exist.
    if (said.startsWith(kDeletedByOtherMessage)) return plain(404);
    // The message is compared with the full text errorMessage gives for the number, so a change of
    // wording there needs no change here.
    for (const int n : {err::DiskFull, err::DiskFullFs})
        if (said == errorMessage(n, {}, {})) return plain(507, first);
    for (const int n : {err::DiskOrNetwork, 70, 76})
        if (said == errorMessage(n, {}, {})) return plain(503, first);
    if (said.startsWith(QLatin1String("Error Number : "))) return plain(503, first);
    return plain(409, first);
}

// What a path names.
struct Target {
    enum class Kind { None, Root, Principal, Home, Book, Card } kind = Kind::None;
    QString user;
    QString name;           // the resource name of a card
    long long number = -1;  // the record number a card name gives, -1 when none
};

// "42.vcf" gives 42, while ".vcf" and "x.vcf" give -1. The limit of 18 digits keeps toLongLong
// from overflowing, since the largest long long has 19.
long long numberOfName(const QString& name) {
    if (!name.endsWith(QLatin1String(".vcf"))) return -1;
    const QString stem = name.chopped(4);
    if (stem.isEmpty() || stem.size() > 18) return -1;
    // The range test admits only the ASCII digits, so a sign or the digits of another script make
    // the name no number.
    for (const QChar c : stem)
        if (c < u'0' || c > u'9') return -1;
    return stem.toLongLong();
}

// Decides by the number of parts: none is Root, "/principals/ann/" is Principal,
// "/addressbooks/ann/" is Home, kBookName after that is Book, and one more part is Card. Empty
// parts are skipped, so a doubled slash changes nothing. Whatever fits none of these stays None,
// which Dispatch answers with 404.
Target targetOf(const QString& path) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    Target t;
    if (parts.isEmpty()) {
        t.kind = Target::Kind::Root;
        return t;
    }
    if (parts[0] == QLatin1String("principals") && parts.size() == 2) {
        t.kind = Target::Kind::Principal;
        t.user = parts[1];
    } else if (parts[0] == QLatin1String("addressbooks") && parts.size() >= 2) {
        t.user = parts[1];
        if (parts.size() == 2) {
            t.kind = Target::Kind::Home;
        } else if (parts[2] == kBookName && parts.size() == 3) {
            t.kind = Target::Kind::Book;
        } else if (parts[2] == kBookName && parts.size() == 4 && !path.endsWith(u'/')) {
            // A name that is not a number still makes a Card, with number -1: a GET or DELETE then
            // answers 404, and a PUT may create a record.
            t.kind = Target::Kind::Card;
            t.name = parts[3];
            t.number = numberOfName(t.name);
        }
    }
    return t;
}

// A property asked for, by namespace and name.
using PropName = std::pair<QString, QString>;

// Only the names of the children count, not their content. A null element gives an empty list, so
// callers can pass the result of Child unchecked.
std::vector<PropName> propNames(const Element* prop) {
    std::vector<PropName> out;
    if (!prop) return out;
    for (const Element& e : prop->children) out.emplace_back(e.ns, e.name);
    return out;
}

// One <response> of a multistatus: found properties and the names of those missing.
class MultiStatus {
  public:
    // The prefixes d, c and cs declared here are the ones the pieces handed to Found rely on. For
    // each response call Begin or BeginHref, then Found and Missing in any order, then End.
    // SyncToken follows the last response, and Done comes once at the end, since it moves the body
    // out.
    MultiStatus() {
        body_ =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\" "
            "xmlns:cs=\"http://calendarserver.org/ns/\">\n";
    }
    void Begin(const QString& path) { BeginHref(hrefOf(path)); }
    // `href` already percent-encoded and escaped.
    void BeginHref(const QByteArray& href) {
        body_ += "<d:response><d:href>";
        body_ += href;
        body_ += "</d:href>";
        found_.truncate(0);  // keeps the capacity for the next response
        missing_.truncate(0);
    }
    void Reserve(qsizetype bytes) { body_.reserve(bytes); }
    void Found(const QByteArray& xml) { found_ += xml; }
    // The name and namespace come from the request, so both are escaped, and the prefix x is bound
    // on the element because the namespace may be one the root does not declare.
    void Missing(const PropName& p) {
        missing_ += "<x:" + escaped(p.second) + " xmlns:x=\"" + escaped(p.first) + "\"/>";
    }
    void End() {
        // A propstat is written only for a list that holds something, so a card with all its
        // properties found has no 404 part.
        if (!found_.isEmpty())
            body_ += "<d:propstat><d:prop>" + found_ +
                     "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        if (!missing_.isEmpty())
            body_ += "<d:propstat><d:prop>" + missing_ +
                     "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>";
        body_ += "</d:response>\n";
    }
    // A complete response of its own, with a status in place of properties; it must not fall
    // between Begin and End.
    void Gone(const QString& path) { GoneHref(hrefOf(path)); }
    void GoneHref(const QByteArray& href) {
        body_ += "<d:response><d:href>";
        body_ += href;
        body_ += "</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>\n";
    }
    void SyncToken(const QString& token) {
        body_ += "<d:sync-token>" + escaped(token) + "</d:sync-token>\n";
    }
    Response Done() {
        body_ += "</d:multistatus>\n";
        Response r;
        r.status = 207;
        r.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
        r.body = std::move(body_);
        return r;
    }

  private:
    QByteArray body_, found_, missing_;
};

// `inner` is copied as it stands, so text must be escaped by the caller. An empty `inner` gives
// the short form, such as "<d:href/>".
QByteArray element(const char* prefixed, const QByteArray& inner) {
    const QByteArray tag(prefixed);
    if (inner.isEmpty()) return '<' + tag + "/>";
    return '<' + tag + '>' + inner + "</" + tag + '>';
}

// ---- addressbook-query: a filter tested against the card as it is served ---------------

// One property line of a served card: its parameters and its value, unescaped; a
// structured value (N, ADR, ORG) as its components.
struct CardProperty {
    QString name;
    QHash<QString, QStringList> params;  // names in upper case
    QStringList values;
};

// A backslash with n or N becomes a line break, and before any other character the backslash is
// dropped: `a\, b` gives `a, b`. A backslash at the very end has no partner and is kept.
QString unescapedValue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[++i];
        out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
    }
    return out;
}

// Splits at `separator` outside double quotes (parameters) or not after a backslash (values).
QStringList splitOutside(const QString& text, QChar separator, bool quotes) {
    // The result has at least one part, even for an empty text, which the takeFirst in
    // cardProperties depends on. With `quotes` set the quote marks are dropped. Otherwise
    // backslash pairs are copied whole for unescapedValue to resolve later, so `Smith\;Co;Anna`
    // gives `Smith\;Co` and `Anna`.
    QStringList out;
    QString part;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quotes && c == u'"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (!quotes && c == u'\\' && i + 1 < text.size()) {
            part += c;
            part += text[++i];
            continue;
        }
        if (c == separator && !inQuotes) {
            out << part;
            part.clear();
        } else {
            part += c;
        }
    }
    out << part;
    return out;
}

// Reads a card back from the bytes that would be served: it joins folded lines, cuts each line at
// its colon into head and value, and splits the head into name and parameters. Names are put in
// upper case, because the filters compare them exactly with names they have put in upper case too.
std::vector<CardProperty> cardProperties(const QByteArray& card) {
    QString text = QString::fromUtf8(card);
    // A line break followed by a space or tab continues the line before. Joining must come before
    // the split into lines, or the rest of a long value would be read as a line of its own.
    text.replace(QLatin1String("\r\n "), QString());
    text.replace(QLatin1String("\r\n\t"), QString());
    std::vector<CardProperty> out;
    for (const QString& line : text.split(QLatin1String("\r\n"), Qt::SkipEmptyParts)) {
        // The first colon outside quotes ends the head: in `TEL;X="a:b":123` the value is 123. A
        // line without one is skipped.
        qsizetype colon = -1;
        bool inQuotes = false;
        for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
            if (line[i] == u'"') inQuotes = !inQuotes;
            if (line[i] == u':' && !inQuotes) colon = i;
        }
        if (colon < 0) continue;
        QStringList head = splitOutside(line.left(colon), u';', true);
        CardProperty p;
        p.name = head.takeFirst().toUpper();
        if (p.name == QLatin1String("BEGIN") || p.name == QLatin1String("END")) continue;
        for (const QString& param : head) {
            // `TYPE=home,work` adds two values under TYPE, and a second TYPE parameter on the line
            // adds to the same list.
            const qsizetype eq = param.indexOf(u'=');
            if (eq < 0)  // a 2.1 bare type
                p.params[QStringLiteral("TYPE")] << param;
            else
                p.params[param.left(eq).toUpper()] << param.mid(eq + 1).split(u',');
        }
        const QString value = line.mid(colon + 1);
        const bool structured = p.name == QLatin1String("N") || p.name == QLatin1String("ADR") ||
                                p.name == QLatin1String("ORG");
        // Empty components are left out, so `Smith;Anna;;;` gives two values. When none remains,
        // one empty string stands in, so that a text test still has a value to look at.
        if (structured) {
            for (const QString& part : splitOutside(value, u';', false))
                if (!part.isEmpty()) p.values << unescapedValue(part);
            if (p.values.isEmpty()) p.values << QString();
        } else {
            p.values << unescapedValue(value);
        }
        out.push_back(std::move(p));
    }
    return out;
}

enum class Collation { AsciiCasemap, UnicodeCasemap, Octet };

// Both sides of a comparison pass through here: the filter's text once in textTestOf, and each
// card value in TextTest::Holds. They must use the same collation to be comparable.
QString folded(const QString& text, Collation c) {
    switch (c) {
        // Only A to Z move, by the 32 that lies between them and a to z; an accented capital stays
        // as it is.
        case Collation::AsciiCasemap: {
            QString out = text;
            for (QChar& ch : out)
                if (ch >= u'A' && ch <= u'Z') ch = QChar(ch.unicode() + 32);
            return out;
        }
        // Decomposition splits a letter from its accent, so the two ways of writing é compare
        // equal, and a contains test for `jose` also finds `José`.
        case Collation::UnicodeCasemap:
            return text.toCaseFolded().normalized(QString::NormalizationForm_KD);
        case Collation::Octet:
            break;
    }
    return text;
}

// One text-match element, ready to run. Holds folds only the card's values, so `text` must be
// folded before the test is used.
struct TextTest {
    enum class Kind { Contains, Equals, StartsWith, EndsWith } kind = Kind::Contains;
    Collation collation = Collation::UnicodeCasemap;
    QString text;  // folded by the collation
    bool negate = false;

    // Whether any of `values` matches, the condition turned round when negated.
    bool Holds(const QStringList& values) const {
        bool any = false;
        for (const QString& v : values) {
            const QString f = folded(v, collation);
            const bool hit = kind == Kind::Equals       ? f == text
                             : kind == Kind::StartsWith ? f.startsWith(text)
                             : kind == Kind::EndsWith   ? f.endsWith(text)
                                                        : f.contains(text);
            if (hit) {
                any = true;
                break;
            }
        }
        // Negation applies to the list as a whole: with the values `home` and `work`, a negated
        // test for `home` fails, although `work` differs from it.
        return any != negate;
    }
};

// One param-filter, tested against a single property line. Without a text match it is enough that
// the parameter is present.
struct ParamFilter {
    QString name;  // upper case
    bool notDefined = false;
    std::optional<TextTest> match;

    bool Holds(const CardProperty& p) const {
        // Absence is settled first, because the text match needs a list of values to run on.
        const auto found = p.params.constFind(name);
        if (notDefined) return found == p.params.cend();
        if (found == p.params.cend()) return false;
        return !match || match->Holds(*found);
    }
};

// One prop-filter: a property name with the tests a line of that name has to pass.
struct PropFilter {
    QString name;  // upper case
    bool allOf = false;
    bool notDefined = false;
    std::vector<TextTest> texts;
    std::vector<ParamFilter> params;

    // Each line of the name is tested by itself, and one that passes is enough. With allOf the
    // tests must be met by the same line: if one TEL line is of type home and another holds 555, a
    // filter for home and 555 does not hold.
    bool Holds(const std::vector<CardProperty>& card) const {
        bool defined = false;
        for (const CardProperty& p : card) {
            if (p.name != name) continue;
            defined = true;
            if (notDefined) return false;
            if (texts.empty() && params.empty()) return true;
            size_t held = 0;
            for (const TextTest& t : texts) held += t.Holds(p.values) ? 1 : 0;
            for (const ParamFilter& f : params) held += f.Holds(p) ? 1 : 0;
            if (allOf ? held == texts.size() + params.size() : held > 0) return true;
        }
        // No line passed. That is a success only when absence was asked for and no line had the
        // name.
        return notDefined && !defined;
    }
};

// The whole filter of an addressbook-query. Without any prop-filter in it, each card passes.
struct CardFilter {
    bool allOf = false;
    std::vector<PropFilter> props;

    bool Holds(const std::vector<CardProperty>& card) const {
        if (props.empty()) return true;
        // Stops at the first filter that decides: a failure under allOf gives false, a success
        // under anyof gives true. Reaching the end means that all held or that none did, which is
        // the value of allOf in both cases.
        for (const PropFilter& f : props)
            if (f.Holds(card) != allOf) return !allOf;
        return allOf;
    }
};

// A filter's parts, or the precondition a request broke (its condition's name).
struct FilterProblem {
    int status;
    QString ns, condition;
};

// Here and in the two functions below, nullopt means success and a value is the problem to report.
// A missing attribute counts as anyof; any other word is refused and leaves `allOf` unchanged.
std::optional<FilterProblem> testOf(const Element& e, bool& allOf) {
    const QString test = e.attributes.value(QStringLiteral("test"), QStringLiteral("anyof"));
    if (test != QLatin1String("anyof") && test != QLatin1String("allof"))
        return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
    allOf = test == QLatin1String("allof");
    return std::nullopt;
}

// Fills `into` from the attributes, with contains, i;unicode-casemap and no negation as defaults.
// An unknown collation is reported as 403 with its own condition, the other bad values as 400.
// After a problem `into` may be half filled and must not be used.
std::optional<FilterProblem> textTestOf(const Element& e, TextTest& into) {
    const QString type =
        e.attributes.value(QStringLiteral("match-type"), QStringLiteral("contains"));
    if (type == QLatin1String("contains"))
        into.kind = TextTest::Kind::Contains;
    else if (type == QLatin1String("equals"))
        into.kind = TextTest::Kind::Equals;
    else if (type == QLatin1String("starts-with"))
        into.kind = TextTest::Kind::StartsWith;
    else if (type == QLatin1String("ends-with"))
        into.kind = TextTest::Kind::EndsWith;
    else
        return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
    const QString collation =
        e.attributes.value(QStringLiteral("collation"), QStringLiteral("i;unicode-casemap"));
    if (collation == QLatin1String("i;unicode-casemap"))
        into.collation = Collation::UnicodeCasemap;
    else if (collation == QLatin1String("i;ascii-casemap"))
        into.collation = Collation::AsciiCasemap;
    else if (collation == QLatin1String("i;octet"))
        into.collation = Collation::Octet;
    else
        return FilterProblem{403, kCard, QStringLiteral("supported-collation")};
    const QString negate =
        e.attributes.value(QStringLiteral("negate-condition"), QStringLiteral("no"));
    if (negate != QLatin1String("yes") && negate != QLatin1String("no"))
        return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
    into.negate = negate == QLatin1String("yes");
    // The text is folded last, because this needs the collation chosen above.
    into.text = folded(e.text, into.collation);
    return std::nullopt;
}

// Turns the filter element into a CardFilter and stops at the first problem found. Elements of
// other names or namespaces are passed over without an error.
std::optional<FilterProblem> filterOf(const Element* e, CardFilter& into) {
    if (!e) return std::nullopt;  // no filter: every card
    if (auto p = testOf(*e, into.allOf)) return p;
    for (const Element& pe : e->children) {
        if (pe.ns != kCard || pe.name != QLatin1String("prop-filter")) continue;
        PropFilter pf;
        // Upper case matches what cardProperties stores, so `fn` in a request finds FN. A missing
        // name comes out empty and is refused.
        pf.name = pe.attributes.value(QStringLiteral("name")).toUpper();
        if (pf.name.isEmpty()) return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
        if (auto p = testOf(pe, pf.allOf)) return p;
        for (const Element& c : pe.children) {
            if (c.ns != kCard) continue;
            if (c.name == QLatin1String("is-not-defined")) {
                pf.notDefined = true;
            } else if (c.name == QLatin1String("text-match")) {
                pf.texts.emplace_back();
                if (auto p = textTestOf(c, pf.texts.back())) return p;
            } else if (c.name == QLatin1String("param-filter")) {
                ParamFilter f;
                f.name = c.attributes.value(QStringLiteral("name")).toUpper();
                if (f.name.isEmpty())
                    return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
                if (c.Child(kCard, QStringLiteral("is-not-defined"))) f.notDefined = true;
                if (const Element* m = c.Child(kCard, QStringLiteral("text-match"))) {
                    f.match.emplace();
                    if (auto p = textTestOf(*m, *f.match)) return p;
                }
                pf.params.push_back(std::move(f));
            }
        }
        // A property cannot be absent and pass a test as well, so is-not-defined has to stand
        // without text or parameter tests.
        if (pf.notDefined && (!pf.texts.empty() || !pf.params.empty()))
            return FilterProblem{400, kCard, QStringLiteral("valid-filter")};
        into.props.push_back(std::move(pf));
    }
    return std::nullopt;
}

}  // namespace

// Tells whether a path must be turned away before it is taken apart. Whole parts are compared, so
// `a..b` passes while `/a/../b` does not. Handle applies it to the request's path, and HrefNumber
// to the decoded hrefs of a multiget.
bool unsafePath(const QString& path) {
    if (!path.startsWith(u'/')) return true;
    if (path.contains(QChar(0)) || path.contains(u'\\')) return true;
    for (const QString& part : path.split(u'/'))
        if (part == QLatin1String(".") || part == QLatin1String("..")) return true;
    return false;
}

// Looks at direct children only and returns the first match, or null. The pointer leads into
// `children`, so it holds only while that list is not changed.
const Element* Element::Child(const QString& childNs, const QString& childName) const {
    for (const Element& e : children)
        if (e.ns == childNs && e.name == childName) return &e;
    return nullptr;
}

// Builds the tree below `root` and returns false for malformed XML, for a DTD or entity reference,
// and when a limit is passed. Text and children are added to what `root` already holds, so pass a
// fresh element, and do not use it after a false result.
bool parseXml(const QByteArray& body, Element& root, int maxDepth, int maxElements) {
    QXmlStreamReader r(body);
    r.setNamespaceProcessing(true);
    r.setEntityExpansionLimit(0);
    // The open elements, outermost first, as pointers into their parents' child lists. Adding a
    // child may move its earlier siblings, but those are closed and off the stack by then, so the
    // pointers kept here stay good.
    std::vector<Element*> stack;
    int count = 0;
    bool haveRoot = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return false;  // no declarations, so no entity ever expands
            case QXmlStreamReader::StartElement: {
                // Both limits are checked before the element is stored. With a maxDepth of 32, an
                // element nested 33 deep is refused.
                if (++count > maxElements || int(stack.size()) >= maxDepth) return false;
                Element* e;
                if (stack.empty()) {
                    if (haveRoot) return false;
                    haveRoot = true;
                    e = &root;
                } else {
                    stack.back()->children.emplace_back();
                    e = &stack.back()->children.back();
                }
                e->ns = r.namespaceUri().toString();
                e->name = r.name().toString();
                // Attributes are kept by local name, without their namespace.
                for (const QXmlStreamAttribute& a : r.attributes())
                    e->attributes.insert(a.name().toString(), a.value().toString());
                stack.push_back(e);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (stack.empty()) return false;
                stack.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // The reader may deliver one text in several pieces, so they are appended. An
                // element's text holds only what stands directly in it, not the text of its
                // children.
                if (!stack.empty()) stack.back()->text += r.text();
                break;
            default:
                break;
        }
    }
    // The loop also ends when the reader meets an error, so its end alone does not mean that the
    // document was complete.
    return !r.hasError() && haveRoot && stack.empty();
}

// The plain path, not percent-encoded; hrefOf does that when it goes into XML. It ends in a slash,
// which CardPath and HrefNumber count on when they add or cut off a card's name.
QString bookPath(const QString& user) {
    return QStringLiteral("/addressbooks/") + user + u'/' + kBookName + u'/';
}

// The state behind Book. It refers to the caller's station and does not own it, so the station
// must outlive the Book.
struct Book::Impl {
    Station& station;
    QUuid book;
    vcard::RecordCards cards;
    QByteArray settingsTag;  // what else shapes a card: its ETag changes with it

    // The book identifier and the card tracking both use the station's database, so it must be
    // open when a Book is made.
    explicit Impl(Station& s) : station(s), book(bookIdentifier(*s.db)), cards(s) {
        ensureCardTracking(*s.db);
        // These settings change the text of a card without any record changing. Hashing them into
        // eight hex digits of each ETag makes clients fetch the cards again. The value is worked
        // out once, when the Book is made.
        QByteArray shape =
            s.settings.nameFormat.toUtf8() + '/' + s.settings.addressFormat.toUtf8() + '/' +
            cards.Columns().join(u',').toUtf8() + '/' + QByteArray::number(kCardVersion);
        settingsTag = QCryptographicHash::hash(shape, QCryptographicHash::Sha256).toHex().left(8);
    }

    // Asks the station each time instead of keeping a reference, since Handle may open the
    // database again during the life of the Book.
    Database& Db() { return *station.db; }

    // Counter 17 with the tag 1a2b3c4d gives "17-1a2b3c4d", the quote marks included.
    // CardResponseAt writes the same text with escaped quotes, so the two must be changed
    // together, or the ETags of a listing would no longer match those of a GET.
    QByteArray ETag(long long token) const {
        return '"' + QByteArray::number(token) + '-' + settingsTag + '"';
    }
    // A sync token has to be a URI, hence the `data:,` in front. The book's identifier is part of
    // it, so that a token from another database is recognised as foreign.
    QString SyncToken(long long token) const {
        return QStringLiteral("data:,") + book.toString(QUuid::WithoutBraces) + u'/' +
               QString::number(token);
    }
    // The counter a token of this book names; nullopt for another book's or a future one.
    std::optional<long long> TokenValue(const QString& token, long long now) const {
        const QString prefix =
            QStringLiteral("data:,") + book.toString(QUuid::WithoutBraces) + u'/';
        if (!token.startsWith(prefix)) return std::nullopt;
        bool ok = false;
        const long long n = token.mid(prefix.size()).toLongLong(&ok);
        // With a current counter of 20, a token ending in /17 gives 17, while /21, /-1 and /17x
        // give nullopt.
        if (!ok || n < 0 || n > now) return std::nullopt;
        return n;
    }

    // The row is read with the very columns the card builder names, so index i means the same
    // column on both sides. nullopt means that there is no such record.
    std::optional<QByteArray> CardOf(long long number) {
        const auto row = readRecordRow(Db(), number, cards.Columns());
        if (!row) return std::nullopt;
        return cards.Card([&](int i) { return row->value(i); }, kCardVersion);
    }

    // ---- properties ---------------------------------------------------------------------

    QByteArray Privileges(const Request& q) const {
        // Tells the client what it may do. The same readOnly flag makes Dispatch refuse PUT and
        // DELETE, so what is announced and what is allowed agree.
        QByteArray p = "<d:privilege><d:read/></d:privilege>";
        if (!q.readOnly)
            p += "<d:privilege><d:write/></d:privilege><d:privilege><d:write-content/>"
                 "</d:privilege><d:privilege><d:bind/></d:privilege><d:privilege><d:unbind/>"
                 "</d:privilege>";
        return p;
    }

    // The value of a collection's property, or nullopt when it has none.
    std::optional<QByteArray> CollectionProp(const Target& t, const Request& q, const PropName& p) {
        // The value comes back as a finished element for MultiStatus::Found. On nullopt,
        // CollectionResponse lists the property under 404 and goes on with the next.
        const QString& ns = p.first;
        const QString& name = p.second;
        // Built from the signed request's user, not from the path; Dispatch has already refused a
        // path that names someone else.
        const QByteArray principal =
            element("d:href", hrefOf(QStringLiteral("/principals/") + q.user + u'/'));
        if (ns == kDav) {
            if (name == QLatin1String("resourcetype")) {
                // All these targets are collections; the extra element is what tells a client that
                // it has found a principal or an address book.
                QByteArray type = "<d:collection/>";
                if (t.kind == Target::Kind::Principal) type += "<d:principal/>";
                if (t.kind == Target::Kind::Book) type += "<c:addressbook/>";
                return element("d:resourcetype", type);
            }
            if (name == QLatin1String("current-user-principal"))
                return element("d:current-user-principal", principal);
            if (name == QLatin1String("current-user-privilege-set"))
                return element("d:current-user-privilege-set", Privileges(q));
            if (name == QLatin1String("displayname")) {
                if (t.kind == Target::Kind::Book) return element("d:displayname", "Office");
                if (t.kind == Target::Kind::Principal)
                    return element("d:displayname", escaped(t.user));
                return std::nullopt;
            }
            if (t.kind == Target::Kind::Principal && name == QLatin1String("principal-URL"))
                return element("d:principal-URL", principal);
            if (t.kind == Target::Kind::Book && name == QLatin1String("sync-token"))
                return element("d:sync-token", escaped(SyncToken(currentCardToken(Db()))));
            if (t.kind == Target::Kind::Book && name == QLatin1String("owner"))
                return element("d:owner", principal);
            if (t.kind == Target::Kind::Book && name == QLatin1String("supported-report-set")) {
                // These are the three reports that Report answers, so a report added or removed
                // there has to be changed here too.
                QByteArray reports;
                for (const char* r : {"<c:addressbook-multiget/>", "<c:addressbook-query/>",
                                      "<d:sync-collection/>"})
                    reports += "<d:supported-report><d:report>" + QByteArray(r) +
                               "</d:report></d:supported-report>";
                return element("d:supported-report-set", reports);
            }
            return std::nullopt;
        }
        if (ns == kCard) {
            // Root answers this as well, so a client that was given only the server's address
            // finds its way to the address books.
            if ((t.kind == Target::Kind::Principal || t.kind == Target::Kind::Root) &&
                name == QLatin1String("addressbook-home-set"))
                return element(
                    "c:addressbook-home-set",
                    element("d:href", hrefOf(QStringLiteral("/addressbooks/") + q.user + u'/')));
            if (t.kind != Target::Kind::Book) return std::nullopt;
            if (name == QLatin1String("supported-address-data"))
                return element("c:supported-address-data",
                               "<c:address-data-type content-type=\"text/vcard\" "
                               "version=\"3.0\"/>");
            if (name == QLatin1String("max-resource-size"))
                return element("c:max-resource-size", QByteArray::number(kMaxResource));
            if (name == QLatin1String("addressbook-description"))
                return element("c:addressbook-description", "Vantrope");
            return std::nullopt;
        }
        // The same counter as in the sync token, as a bare number, for clients that poll this
        // property to see whether anything changed.
        if (ns == kCs && name == QLatin1String("getctag") && t.kind == Target::Kind::Book)
            return element("cs:getctag", QByteArray::number(currentCardToken(Db())));
        return std::nullopt;
    }

    // What is sent when a PROPFIND names no properties. address-data is not among them, so a plain
    // listing need not read and build each card.
    std::vector<PropName> AllProps(bool card) const {
        if (card)
            return {{kDav, QStringLiteral("getetag")},
                    {kDav, QStringLiteral("getcontenttype")},
                    {kDav, QStringLiteral("resourcetype")}};
        return {{kDav, QStringLiteral("resourcetype")},
                {kDav, QStringLiteral("displayname")},
                {kDav, QStringLiteral("sync-token")},
                {kCs, QStringLiteral("getctag")},
                {kCard, QStringLiteral("supported-address-data")}};
    }

    void CollectionResponse(MultiStatus& ms, const QString& path, const Target& t, const Request& q,
                            const std::vector<PropName>& props) {
        ms.Begin(path);
        for (const PropName& p : props) {
            if (auto v = CollectionProp(t, q, p))
                ms.Found(*v);
            else
                ms.Missing(p);
        }
        ms.End();
    }

    // A card's response; its card is read only when address-data is asked for (or given).
    void CardResponse(MultiStatus& ms, const QString& path, const CardVersion& v,
                      const std::vector<PropName>& props, const QByteArray* built = nullptr) {
        CardResponseAt(ms, hrefOf(path), v, props, built);
    }
    // The same under an href already encoded: a whole book's listing builds no text twice.
    void CardResponseAt(MultiStatus& ms, const QByteArray& href, const CardVersion& v,
                        const std::vector<PropName>& props, const QByteArray* built = nullptr) {
        ms.BeginHref(href);
        for (const PropName& p : props) {
            if (p.first == kDav && p.second == QLatin1String("getetag")) {
                ms.Found("<d:getetag>&quot;" + QByteArray::number(v.token) + '-' + settingsTag +
                         "&quot;</d:getetag>");
            } else if (p.first == kDav && p.second == QLatin1String("getcontenttype")) {
                ms.Found(element("d:getcontenttype", "text/vcard; charset=utf-8"));
            } else if (p.first == kDav && p.second == QLatin1String("resourcetype")) {
                ms.Found("<d:resourcetype/>");
            } else if (p.first == kCard && p.second == QLatin1String("address-data")) {
                // `built` is a card Query has just made, which saves reading the record again. If
                // the record has gone since its version was read, address-data is listed as
                // missing and the rest of the response stands.
                const auto card = built ? std::optional<QByteArray>(*built) : CardOf(v.number);
                if (card)
                    ms.Found(element("c:address-data", escaped(QString::fromUtf8(*card))));
                else
                    ms.Missing(p);
            } else {
                ms.Missing(p);
            }
        }
        ms.End();
    }

    QString CardPath(const Request& q, long long number) const {
        return bookPath(q.user) + QString::number(number) + QStringLiteral(".vcf");
    }
    // The hrefs of a user's cards, each the book's href and the record number.
    struct CardHrefs {
        QByteArray book;
        QByteArray href;
        // Fills one buffer again for each card. The reference it returns is overwritten by the
        // next call, so use it at once. Digits and ".vcf" need no encoding, so only the book's
        // part had to be encoded, once.
        const QByteArray& operator()(long long number) {
            href.truncate(0);
            href += book;
            href += QByteArray::number(number);
            href += ".vcf";
            return href;
        }
    };
    CardHrefs HrefsOf(const Request& q) const { return {hrefOf(bookPath(q.user)), {}}; }

    // ---- methods --------------------------------------------------------------------------

    Response Propfind(const Request& q, const Target& t) {
        // An empty body asks for all properties, and so does a propfind without a prop element.
        std::vector<PropName> props;
        bool all = true;
        if (!q.body.trimmed().isEmpty()) {
            Element root;
            if (!parseXml(q.body, root) || root.ns != kDav ||
                root.name != QLatin1String("propfind"))
                return plain(400, QStringLiteral("The request body is not a propfind."));
            if (const Element* prop = root.Child(kDav, QStringLiteral("prop"))) {
                props = propNames(prop);
                all = false;
            }
        }
        const QByteArray depth = q.Header("depth").trimmed();
        // A missing Depth header and every value but "0" count as deep. Even then only one level
        // is listed: a Home shows its book, and a Book its cards, but a Home does not show the
        // cards.
        const bool deep = depth != "0";
        MultiStatus ms;
        if (t.kind == Target::Kind::Card) {
            const auto v = t.number >= 0 ? cardVersion(Db(), t.number) : std::nullopt;
            if (!v) return plain(404);
            CardResponse(ms, q.path, *v, all ? AllProps(true) : props);
            return ms.Done();
        }
        // The hrefs of collections end in a slash, even when the client asked without one.
        const QString path = q.path.endsWith(u'/') ? q.path : q.path + u'/';
        CollectionResponse(ms, path, t, q, all ? AllProps(false) : props);
        if (deep && t.kind == Target::Kind::Home) {
            Target b = t;
            b.kind = Target::Kind::Book;
            CollectionResponse(ms, bookPath(q.user), b, q, all ? AllProps(false) : props);
        }
        if (deep && t.kind == Target::Kind::Book) {
            const auto cardProps = all ? AllProps(true) : props;
            const std::vector<CardVersion> versions = allCardVersions(Db());
            // An estimate of 200 bytes for each card, so 10,000 cards reserve about 2 MB at once.
            // Only speed depends on it.
            ms.Reserve(qsizetype(versions.size()) * 200);
            CardHrefs href = HrefsOf(q);
            for (const CardVersion& v : versions) CardResponseAt(ms, href(v.number), v, cardProps);
        }
        return ms.Done();
    }

    // The record number an href of a multiget names in this user's book, or -1.
    long long HrefNumber(const Request& q, const QString& href) const {
        // Only the decoded path is used, so a full URL and a bare path both work. An href that
        // ends in /42.vcf inside this user's book gives 42; one in another user's book gives -1.
        QString path = QUrl(href.trimmed()).path(QUrl::FullyDecoded);
        if (unsafePath(path) || !path.startsWith(bookPath(q.user))) return -1;
        return numberOfName(path.mid(bookPath(q.user).size()));
    }

    Response Report(const Request& q, const Target& t) {
        Element root;
        // A multiget names each card it wants: a whole book of up to two million records.
        constexpr int kReportElements = 2'000'100;
        if (!parseXml(q.body, root, 32, kReportElements))
            return plain(400, QStringLiteral("The report is not XML."));
        const std::vector<PropName> props = propNames(root.Child(kDav, QStringLiteral("prop")));
        MultiStatus ms;
        if (root.ns == kCard && root.name == QLatin1String("addressbook-multiget")) {
            if (t.kind != Target::Kind::Book && t.kind != Target::Kind::Card) return plain(403);
            for (const Element& e : root.children) {
                if (e.ns != kDav || e.name != QLatin1String("href")) continue;
                const long long n = HrefNumber(q, e.text);
                // A card that cannot be found gets its own 404 entry below, so one stale href does
                // not spoil the answer for the others.
                const auto v = n >= 0 ? cardVersion(Db(), n) : std::nullopt;
                const QString path = QUrl(e.text.trimmed()).path(QUrl::FullyDecoded);
                if (v)
                    CardResponse(ms, path, *v, props);
                else
                    ms.Gone(path);
            }
            return ms.Done();
        }
        // A multiget names its cards itself and was also accepted on a card's path; the remaining
        // reports work on the whole book.
        if (t.kind != Target::Kind::Book) return plain(403);
        if (root.ns == kCard && root.name == QLatin1String("addressbook-query"))
            return Query(q, root, props, ms);
        if (root.ns == kDav && root.name == QLatin1String("sync-collection"))
            return SyncCollection(q, root, props, ms);
        return davError(403, kDav, QStringLiteral("supported-report"));
    }

    Response Query(const Request& q, const Element& root, const std::vector<PropName>& props,
                   MultiStatus& ms) {
        CardFilter filter;
        if (auto p = filterOf(root.Child(kCard, QStringLiteral("filter")), filter))
            return davError(p->status, p->ns, p->condition);
        // -1 stands for no limit.
        long long limit = -1;
        if (const Element* l = root.Child(kCard, QStringLiteral("limit")))
            if (const Element* n = l->Child(kCard, QStringLiteral("nresults")))
                limit = n->text.trimmed().toLongLong();
        // Each card is tested as it is served, so FN is what the card's FN holds, built by
        // the name format, and no text of the request ever reaches a statement.
        std::vector<std::pair<long long, QByteArray>> found;
        // The first column of each row is taken as the record number, so cards.Columns() has to
        // begin with it.
        eachRecordRow(Db(), cards.Columns(), [&](const QStringList& row) {
            // The callback has no way to end the walk, so once the limit is reached the remaining
            // rows are passed over without building their cards.
            if (limit >= 0 && qsizetype(found.size()) >= limit) return;
            QByteArray card = cards.Card([&](int i) { return row.value(i); }, kCardVersion);
            if (filter.Holds(cardProperties(card)))
                found.emplace_back(row.value(0).toLongLong(), std::move(card));
        });
        // Versions are looked up after the walk has ended. A record deleted in the meantime has
        // none and is left out.
        for (const auto& [number, card] : found)
            if (const auto v = cardVersion(Db(), number))
                CardResponse(ms, CardPath(q, number), *v, props, &card);
        return ms.Done();
    }

    Response SyncCollection(const Request& q, const Element& root,
                            const std::vector<PropName>& props, MultiStatus& ms) {
        // The counter is read before the cards. A change made while the list is being built then
        // lies above the token handed out, and is reported at the next sync instead of being lost.
        const long long now = currentCardToken(Db());
        const Element* tokenElement = root.Child(kDav, QStringLiteral("sync-token"));
        const QString token = tokenElement ? tokenElement->text.trimmed() : QString();
        CardHrefs href = HrefsOf(q);
        // An empty or missing token is a first sync: all present cards are sent, and no deletions,
        // since the client holds nothing yet.
        if (token.isEmpty()) {
            const std::vector<CardVersion> versions = allCardVersions(Db());
            ms.Reserve(qsizetype(versions.size()) * 200);
            for (const CardVersion& v : versions) CardResponseAt(ms, href(v.number), v, props);
        } else {
            const auto since = TokenValue(token, now);
            // This condition tells the client that its token is of no use, so that it starts again
            // with an empty one.
            if (!since) return davError(403, kDav, QStringLiteral("valid-sync-token"));
            for (const CardVersion& v : cardChangesSince(Db(), *since)) {
                if (v.deleted)
                    ms.GoneHref(href(v.number));
                else
                    CardResponseAt(ms, href(v.number), v, props);
            }
        }
        ms.SyncToken(SyncToken(now));
        return ms.Done();
    }

    Response Get(const Request& q, const Target& t, bool head) {
        if (t.kind != Target::Kind::Card) {
            if (t.kind == Target::Kind::None) return plain(404);
            return plain(200, QStringLiteral("Vantrope address book"));
        }
        const auto v = t.number >= 0 ? cardVersion(Db(), t.number) : std::nullopt;
        if (!v) return plain(404);
        const QByteArray etag = ETag(v->token);
        // Tested before the card is built, so a client whose copy is current costs no reading of
        // the record.
        const QByteArray none = q.Header("if-none-match");
        // The header may list several ETags, so it is searched for this one, quote marks included.
        // Thanks to the quotes, "7-1a2b3c4d" is not found inside "17-1a2b3c4d".
        if (!none.isEmpty() && (none.trimmed() == "*" || none.contains(etag))) {
            Response r = plain(304);
            r.headers.emplace_back("ETag", etag);
            return r;
        }
        const auto card = CardOf(t.number);
        // The record can disappear between the reading of its version and this one.
        if (!card) return plain(404);
        Response r;
        r.headers.emplace_back("Content-Type", "text/vcard; charset=utf-8");
        r.headers.emplace_back("ETag", etag);
        r.body = *card;
        Q_UNUSED(head);  // the HTTP layer sends a HEAD answer's headers only
        return r;
    }

    // ---- writes, through the station as a user at the window ------------------------------

    ScriptedUi& ScreenUi() { return static_cast<ScriptedUi&>(station.ui); }

    // Leaves the station as a fresh one: no lock kept, no message remembered.
    void Settle() {
        // A failed release is ignored and the flag cleared all the same, so the next request does
        // not start as if it held a lock. The messages must go too, because Delete takes any
        // message as a refusal.
        try {
            if (station.recordLocked) Release_Lock(station);
        } catch (const DbError&) {
        }
        station.recordLocked = false;
        ScreenUi().said.clear();
    }

    // Requery comes first, so that records added or deleted since the last request are seen. Call
    // this before Lock_Record, which works on the record shown. The number is a long long, so the
    // search text can hold nothing but digits from the request.
    bool Show(long long number) {
        Recordset& rs = station.Records();
        rs.Requery();
        rs.FindFirst(QStringLiteral("Record_Number = %1").arg(number));
        if (rs.NoMatch()) return false;
        Display_Record(station);
        return true;
    }

    // Must be called before Settle, which clears the message it reads.
    Response Refused() { return refusal(ScreenUi().LastText()); }

    // A missing header or "*" sets no condition. Otherwise the card's present ETag must be among
    // those listed, and a record without a version fails.
    bool IfMatchHolds(const Request& q, long long number) {
        const QByteArray want = q.Header("if-match").trimmed();
        if (want.isEmpty() || want == "*") return true;
        const auto v = cardVersion(Db(), number);
        return v && want.contains(ETag(v->token));
    }

    // Only the boxes the card covers are overwritten. The others keep what the station holds, so
    // fields a vCard does not carry survive an update.
    void Fill(const vcard::CardBoxes& boxes) {
        for (int i = 0; i < kBoxCount; ++i)
            if (boxes.covered[size_t(i)]) station.buffer.text[size_t(i)] = boxes.text[size_t(i)];
    }

    Response Put(const Request& q, const Target& t) {
        if (t.kind != Target::Kind::Card) return plain(405);
        // The body is read before the station is touched, so a bad card neither locks nor changes
        // a record.
        const auto boxes = vcard::cardBoxes(q.body, station);
        if (!boxes) return davError(400, kCard, QStringLiteral("valid-address-data"));
        station.userLockTag = q.user.left(10);
        const bool exists = t.number >= 0 && Show(t.number);
        if (exists) {
            // With "*" the client wants to create a card and never to replace one.
            if (q.Header("if-none-match").trimmed() == "*") return plain(412);
            Lock_Record(station, 'A', QString());
            if (!station.recordLocked) return Refused();
            // Tested only once the lock is held, so that another station cannot save between the
            // test and the write. On a mismatch the lock is still held here, and Handle's Settle
            // releases it.
            if (!IfMatchHolds(q, t.number)) return plain(412);
            Fill(*boxes);
            Save_Record(station);
            // A save counts as done when the lock is gone and label22 holds the record number.
            // Otherwise the station's last message becomes the answer.
            if (station.recordLocked || station.buffer.label22.isEmpty()) return Refused();
            return plain(204);
        }
        // If-Match asks for an existing version, and here there is no such record.
        if (!q.Header("if-match").isEmpty()) return plain(412);
        New_Record(station);
        Fill(*boxes);
        Save_Record(station);
        if (station.buffer.label22.isEmpty()) return Refused();
        // The new record gets its own number, whatever name the client chose: a PUT to abc.vcf may
        // end up as 57.vcf. The Location header tells the client where the card now is.
        Response r = plain(201);
        r.headers.emplace_back(
            "Location",
            QUrl::toPercentEncoding(CardPath(q, station.buffer.label22.toLongLong()), "/@"));
        return r;
    }

    Response Delete(const Request& q, const Target& t) {
        if (t.kind != Target::Kind::Card) return plain(405);
        station.userLockTag = q.user.left(10);
        if (t.number < 0 || !Show(t.number)) return plain(404);
        Lock_Record(station, 'A', QString());
        if (!station.recordLocked) return Refused();
        if (!IfMatchHolds(q, t.number)) return plain(412);
        Delete_Record(station);
        // Success is read from silence: Settle emptied the messages after the last request, so any
        // message here came from this one.
        if (!ScreenUi().said.empty()) return Refused();
        return plain(204);
    }

    // The checks run in a fixed order: unknown paths first, then paths of another user, then the
    // method. The methods can therefore rely on a known target that belongs to q.user.
    Response Dispatch(const Request& q) {
        const Target t = targetOf(q.path);
        if (t.kind == Target::Kind::None) return plain(404);
        // Every user has the one office book, under their own name.
        if (!t.user.isEmpty() && t.user != q.user) return plain(403);
        const QByteArray& m = q.method;
        if (m == "PROPFIND") return Propfind(q, t);
        if (m == "REPORT") return Report(q, t);
        if (m == "GET" || m == "HEAD") return Get(q, t, m == "HEAD");
        if (m == "PUT" || m == "DELETE") {
            // Checked here for both writing methods, before anything is shown or locked.
            if (q.readOnly) return plain(403, QStringLiteral("This user may only read."));
            return m == "PUT" ? Put(q, t) : Delete(q, t);
        }
        return plain(405);
    }
};

Book::Book(Station& station) : d_(std::make_unique<Impl>(station)) {}
// Defined here because unique_ptr can destroy an Impl only where the type is complete.
Book::~Book() = default;

// Expects one request at a time, since all of them share the station's current record, lock and
// messages.
Response Book::Handle(const Request& request) {
    if (unsafePath(request.path)) return plain(400, QStringLiteral("Bad path."));
    Station& s = d_->station;
    if (!s.db || !s.records) {
        // A failure closed the database (as it would end the window): open it again now.
        try {
            Open_Database(s);
        } catch (...) {
        }
        // Clears what opening may have said, so that it is not taken for an answer to this
        // request. Whether opening worked is judged by the pointers below, not by an exception.
        d_->Settle();
        if (!s.db || !s.records)
            return plain(503, QStringLiteral("The database cannot be opened."));
    }
    try {
        Response r = d_->Dispatch(request);
        d_->Settle();
        return r;
    } catch (const DbError& e) {
        d_->Settle();
        return plain(503, QStringLiteral("Error Number : %1").arg(e.number()));
    } catch (const ProgramEnded&) {
        // A failure the window would end on: this station opens the database again.
        const QString said = d_->ScreenUi().LastText();
        // The message was copied above because this call clears it.
        d_->Settle();
        try {
            Open_Database(s);
        } catch (...) {
        }
        d_->Settle();
        Response r = refusal(said);
        // Text that refusal does not know would come out as 409 and blame the card. A failure that
        // ends the program is the server's, so anything below 500 becomes 503, while a full disk
        // keeps its 507.
        if (r.status < 500) r = plain(503, said.section(u'\n', 0, 0));
        return r;
    }
}

}  // namespace vt::dav
