/*
 * Turns vCard text into record values and records into vCard text. On the way in, raw bytes become
 * unfolded lines, lines become properties, and a card is handed over once its END line arrives
 * with no malformed line before it; its values are then decoded, unescaped and spread over the
 * columns. Values stay undecoded bytes until then, because the encoding and charset stand in each
 * property's own parameters. On the way out, a row is read by column position into a plain record,
 * escaped, and folded at 75 octets. The import and export functions at the end drive both
 * directions for a station and catch database errors around their loops.
 */
#include "transfer/vcard.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <optional>

#include "enhance/edition.h"
#include "enhance/text_rules.h"
#include "output/address_format.h"
#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "records/locks.h"
#include "store/book_identity.h"
#include "store/record_table.h"
#include "store/station.h"
#include "transfer/record_writer.h"
#include "transfer/text_file.h"

namespace vt {

namespace vcard {

namespace {

// The lengths are compared first because a view need not end in a NUL; the comparison then stays
// inside both texts.
bool equalsNoCase(QByteArrayView a, const char* b) {
    const auto n = qsizetype(std::strlen(b));
    return a.size() == n && qstrnicmp(a.data(), b, size_t(n)) == 0;
}

bool nameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Changes a to z and nothing else, so bytes of 0x80 and up, whose charset is not known yet, pass
// through unharmed.
QByteArray upperAscii(QByteArrayView text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return out;
}

// An empty name is refused, which makes parseProperty reject lines such as ":value" and ".TEL:1".
bool validName(QByteArrayView name) {
    if (name.isEmpty()) return false;
    for (char c : name)
        if (!nameChar(c)) return false;
    return true;
}

enum class Encoding { Plain, QuotedPrintable, Base64 };

// The encoding a content line's parameters name, read before the line is parsed.
Encoding headEncoding(const QByteArray& line) {
    // A plain substring search over the part before the first colon, or over the whole line when
    // it has no colon. The real parse comes later, in parseProperty, once the line has been put
    // together.
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = (colon < 0 ? line : line.left(colon)).toUpper();
    if (head.contains("QUOTED-PRINTABLE")) return Encoding::QuotedPrintable;
    // ENCODING=B counts only when a semicolon follows or the head ends there, so a longer value
    // that merely starts with B is not taken for it.
    if (head.contains("BASE64") || head.contains("ENCODING=B;") || head.endsWith("ENCODING=B"))
        return Encoding::Base64;
    return Encoding::Plain;
}

// A line that can only be more of a base64 value: no colon, nothing but its alphabet.
bool base64Line(QByteArrayView line) {
    // An empty line passes this test, so logicalLine checks for emptiness first: a blank line has
    // to end a base64 value, not continue it.
    for (char c : line)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t'))
            return false;
    return true;
}

// Adds one parameter, the text between two separators, to the property. Blank text, as in
// "TEL;;CELL:", adds nothing.
void addParam(Property& p, QByteArrayView text) {
    text = text.trimmed();
    if (text.isEmpty()) return;
    const qsizetype eq = text.indexOf('=');
    if (eq < 0) {
        // 2.1 writes bare values: "TEL;CELL:", "NOTE;QUOTED-PRINTABLE:".
        const QByteArray value = upperAscii(text);
        // The four known encoding words are filed under ENCODING and any other bare word under
        // TYPE, so later code can look parameters up by name whichever way the card wrote them.
        const bool encoding =
            value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT";
        const QByteArray name =
            encoding ? QByteArrayLiteral("ENCODING") : QByteArrayLiteral("TYPE");
        // Bare words join a parameter already there: "TEL;CELL;WORK:" gives one TYPE holding CELL
        // and WORK. Named parameters are added as entries of their own instead, which is why
        // Property::Types goes through all of them.
        for (Property::Param& existing : p.params)
            if (existing.name == name) {
                existing.values.push_back(value);
                return;
            }
        p.params.push_back({name, {value}});
        return;
    }
    Property::Param param;
    param.name = upperAscii(text.first(eq).trimmed());
    QByteArray values = text.sliced(eq + 1).toByteArray();
    // Quotes go before the split at commas, so TYPE="work,voice" gives the two values work and
    // voice.
    values.replace('"', QByteArray());
    for (const QByteArray& v : values.split(',')) param.values.push_back(v.trimmed());
    p.params.push_back(std::move(param));
}

// Splits an unfolded line into group, name, parameters and raw value: "item1.TEL;TYPE=CELL:555"
// gives group item1, name TEL, one TYPE parameter and raw 555. False means the line is malformed;
// the property may then be half filled and must be dropped. It expects a fresh Property, since
// parameters are appended.
bool parseProperty(const QByteArray& line, Property& p) {
    const qsizetype n = line.size();
    const char* d = line.constData();
    qsizetype i = 0;
    while (i < n && d[i] != ';' && d[i] != ':') ++i;
    if (i == n) return false;
    const QByteArrayView full = QByteArrayView(d, i).trimmed();
    // Without a dot this is -1, so the slice from dot + 1 is the whole name and no group is set.
    const qsizetype dot = full.lastIndexOf('.');
    const QByteArrayView name = full.sliced(dot + 1);
    if (!validName(name)) return false;
    if (dot >= 0) {
        if (!validName(full.first(dot))) return false;
        p.group = full.first(dot).toByteArray();
    }
    p.name = upperAscii(name);
    // At the top of each round d[i] is a semicolon or a colon and i is below n. The loop ends at
    // the colon that starts the value.
    while (d[i] == ';') {
        const qsizetype start = ++i;
        bool quoted = false;
        // Separators inside double quotes belong to the parameter. A quote that is never closed
        // runs to the end of the line, and the line is then refused.
        while (i < n && (quoted || (d[i] != ';' && d[i] != ':'))) {
            if (d[i] == '"') quoted = !quoted;
            ++i;
        }
        if (i == n) return false;
        addParam(p, QByteArrayView(d + start, i - start));
    }
    // Everything after the colon is kept byte for byte, further colons and outer spaces included;
    // decodedValue interprets it later.
    p.raw = line.mid(i + 1);
    return true;
}

bool isAscii(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The value of a hex digit in either letter case, or -1 for any other character, which
// quotedPrintable takes as "not an escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Soft line breaks are already gone, removed by logicalLine. An equals sign without two hex digits
// after it is kept as it stands: "=41" becomes 4 * 16 + 1 = 65, the letter A, while "5=x" stays
// unchanged.
QByteArray quotedPrintable(const QByteArray& raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '=' && i + 2 < raw.size()) {
            const int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

// Turns bytes into text by the charset the card names. Pure ASCII takes a short way out before the
// charset is looked at.
QString decodeBytes(const QByteArray& bytes, const QByteArray& charset) {
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    const QByteArray cs = charset.toUpper();
    if (cs.isEmpty() || cs == "UTF-8" || cs == "UTF8") {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        // A card that says UTF-8 is taken at its word, damaged bytes becoming replacement
        // characters. With no charset given, bytes that are not valid UTF-8 are read as
        // Windows-1252: a lone byte E9 becomes é.
        if (!utf8.hasError() || !cs.isEmpty()) return text;
        return decodeWindows1252(bytes);
    }
    if (cs == "WINDOWS-1252" || cs == "CP1252") return decodeWindows1252(bytes);
    QStringDecoder named(cs.constData());
    // A charset name the decoder does not know also falls back to Windows-1252, so the value is
    // still kept as text.
    if (!named.isValid()) return decodeWindows1252(bytes);
    return named.decode(bytes);
}

// The parts of `value` between unescaped separators, escapes kept.
QStringList splitEscaped(const QString& value, QChar separator) {
    // Always gives at least one part, an empty one for an empty value. Because the escapes stay, a
    // part can be split again by another separator before it is unescaped.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Steps over the escaped character, so "a\;b;c" splits into "a\;b" and "c". A backslash at
        // the very end just ends the loop.
        if (c == u'\\') {
            ++i;
        } else if (c == separator) {
            parts << value.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << value.mid(start);
    return parts;
}

// A list value (given names, prefixes) as one text: its items joined by spaces.
QString listText(const QString& escaped) {
    // Splitting comes before unescaping: "Mary,Ann" is two items and gives "Mary Ann", while
    // "Mary\,Ann" is one item and gives "Mary,Ann". The first test spares values with neither
    // character the work.
    if (!escaped.contains(u',') && !escaped.contains(u'\\')) return trimSpaces(escaped);
    QStringList items;
    for (const QString& item : splitEscaped(escaped, u','))
        if (const QString t = trimSpaces(unescapeText(item)); !t.isEmpty()) items << t;
    return items.join(u' ');
}

// Line breaks as the Comments box keeps them: line feeds.
QString lineFeeds(QString text) {
    // The pair has to go first; otherwise its CR would become a second line feed.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The initial of a name, as the program makes initials: its first character, upper case.
QString initialOf(const QString& name) {
    return upperCase(cutToWidth(trimSpaces(name), 1));
}

// Lets captions match however they are punctuated: "E-Mail Address" becomes "emailaddress".
QString normalisedCaption(const QString& caption) {
    QString c = caption.toLower();
    c.remove(u' ');
    c.remove(u'-');
    c.remove(u'_');
    c.remove(u'.');
    return c;
}

// The values index the phone arrays in cardValues, so their order must match phoneColumn there.
enum Phone { Home, Fax, Cell, Work };

// The order of the tests decides when a number has several types: a fax or mobile number that is
// also marked work goes to Fax or Cell. A number with none of these types counts as Home. The
// types must be lower case, as Property::Types gives them.
Phone phoneKind(const QStringList& types) {
    if (types.contains(QLatin1String("fax"))) return Fax;
    if (types.contains(QLatin1String("cell")) || types.contains(QLatin1String("mobile")))
        return Cell;
    if (types.contains(QLatin1String("work"))) return Work;
    return Home;
}

QString withoutScheme(const QString& value, QLatin1String scheme) {
    return value.startsWith(scheme, Qt::CaseInsensitive) ? value.mid(scheme.size()) : value;
}

// A telephone number as people write it. A tel: URI's visual separators become spaces and
// its extension follows as " ext. N"; its other parameters say nothing a column keeps.
QString telephoneText(const QString& value) {
    // "tel:+1-555-0100;ext=12" becomes "+1 555 0100 ext. 12". A value without the scheme is
    // returned untouched, punctuation included.
    if (!value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) return value;
    const QStringList parts = value.mid(4).split(u';');
    // Percent-decoding follows the split, so an encoded semicolon stays part of the number instead
    // of starting a parameter.
    QString number = QUrl::fromPercentEncoding(parts[0].toUtf8());
    number.replace(u'-', u' ');
    number.replace(u'.', u' ');
    number = number.simplified();
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].startsWith(QLatin1String("ext="), Qt::CaseInsensitive)) {
            const QString ext = QUrl::fromPercentEncoding(parts[i].mid(4).toUtf8()).trimmed();
            if (!ext.isEmpty()) number += QLatin1String(" ext. ") + ext;
        }
    return number;
}

// A full name split by the full-name rules, the letter case kept as the card writes it (the
// rules upper-case a first word that is no title).
NameParts nameAsWritten(const QString& full) {
    NameParts parts = Normalise_Title(full);
    if (parts.title.isEmpty()) {
        QString rest = trimSpaces(full);
        // When the rules found a surname, the last word is cut off and the rest is the forename:
        // "mary ann smith" leaves "mary ann". When they found none, all the words stay in the
        // forename.
        if (!parts.surname.isEmpty()) rest.truncate(rest.lastIndexOf(u' '));
        parts.forename = rest.split(u' ', Qt::SkipEmptyParts).join(u' ');
    }
    return parts;
}

// No NUL character is ever stored; like the fixed-length import, a space takes its place.
QString withoutNul(QString text) {
    if (text.contains(QChar(0))) text.replace(QChar(0), u' ');
    return text;
}

// Positions in importing::Values, worked out from the columns at compile time.
constexpr int kSuburb = importing::valueIndex(Column::Suburb),
              kState = importing::valueIndex(Column::State),
              kPostcode = importing::valueIndex(Column::Postcode),
              kCountry = importing::valueIndex(Column::Country),
              kTelephone = importing::valueIndex(Column::Telephone),
              kFax = importing::valueIndex(Column::Fax),
              kMobile = importing::valueIndex(Column::MobileTelephone),
              kCompany = importing::valueIndex(Column::CompanyName),
              kCompanyTelephone = importing::valueIndex(Column::CompanyTelephone);

// The TYPE a written card gives a telephone column's number.
QLatin1String telephoneType(Column c) {
    // The column's vCard text must contain "TYPE="; what follows its five characters is returned.
    const QLatin1String property(recordColumn(c).vcard);
    return property.sliced(property.indexOf(QLatin1String("TYPE=")) + 5);
}

// The characters of the initials after the forename's own, each one an additional name; empty
// when the initials do not start with the forename's initial or hold other characters.
QString additionalNames(const QString& firstName, const QString& initials) {
    // Forename Mary with initials MAJ gives "A,J", which cardValues reads back into MAJ. With no
    // forename every initial counts as an additional name.
    QString rest = initials;
    if (rest.isEmpty()) return {};
    if (!firstName.isEmpty()) {
        if (initialOf(firstName) != upperCase(rest.left(1))) return {};
        rest = rest.mid(1);
    }
    QStringList names;
    for (QChar c : rest) {
        // One odd character drops the whole list: for Mary, "M.A." gives nothing. As a result the
        // text needs no escaping when cardText puts it in the N line, where its commas are list
        // separators.
        if (!c.isLetterOrNumber()) return {};
        names << QString(c);
    }
    return names.join(u',');
}

}  // namespace

// Gives the first value of the first matching parameter that has one, or empty bytes. The wanted
// name must be in capitals, because parameter names are stored that way and compared exactly.
QByteArray Property::ParamValue(const char* wanted) const {
    for (const Property::Param& p : params)
        if (p.name == wanted && !p.values.empty()) return p.values.front();
    return {};
}

// Gathers from all TYPE parameters, since a card may write "TYPE=WORK;TYPE=FAX" as well as
// "TYPE=WORK,FAX".
QStringList Property::Types() const {
    QStringList types;
    for (const Property::Param& p : params)
        if (p.name == "TYPE")
            for (const QByteArray& v : p.values) types << QString::fromLatin1(v).toLower();
    return types;
}

Reader::Reader(QByteArray data) : data_(std::move(data)) {
    // Phones and mail programs also save cards as UTF-16 behind a byte-order mark; the
    // reader works on UTF-8 throughout.
    const bool le = data_.startsWith("\xFF\xFE"), be = data_.startsWith("\xFE\xFF");
    if (le || be) {
        QStringDecoder utf16(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        data_ = QString(utf16.decode(QByteArrayView(data_).sliced(2))).toUtf8();
        // From here on the bytes are UTF-8 whatever a CHARSET parameter says; Next uses this flag
        // to drop such parameters where they no longer hold.
        transcoded_ = true;
    } else if (data_.startsWith("\xEF\xBB\xBF")) {
        // The mark is stepped over; left in place, it would keep the first line from matching
        // BEGIN:VCARD.
        at_ = 3;
    }
}

// Gives the next line without its line end and moves at_ past that end. The view points into
// data_, so no copy is made and it holds only while data_ is unchanged.
bool Reader::physicalLine(QByteArrayView& line) {
    const qsizetype n = data_.size();
    if (at_ >= n) return false;
    const char* d = data_.constData();
    const void* hit = std::memchr(d + at_, '\n', size_t(n - at_));
    const qsizetype end = hit ? static_cast<const char*>(hit) - d : n;
    qsizetype stop = end, next = hit ? end + 1 : n;
    // LF, CR LF and CR CR LF (some phones and mail programs) end a line there; a CR
    // anywhere else ends one by itself.
    if (const void* cr = std::memchr(d + at_, '\r', size_t(end - at_))) {
        stop = static_cast<const char*>(cr) - d;
        // Tells a CR that belongs to the coming LF from one that stands alone. In "A\r\r\n" the CR
        // is at 1 and the LF at 3, so both CRs go with the LF; without the second test a blank
        // line would appear there and cut a value short. In "A\rB\n" the next line starts at B.
        const bool beforeLf = hit && (stop == end - 1 || (stop == end - 2 && d[end - 1] == '\r'));
        if (!beforeLf) next = stop + 1;
    }
    line = QByteArrayView(d + at_, stop - at_);
    at_ = next;
    return true;
}

// Joins physical lines into one content line by reading one line ahead and stepping back when that
// line does not belong. A blank line comes back as an empty line; Next ignores it.
bool Reader::logicalLine(QByteArray& line) {
    QByteArrayView first;
    if (!physicalLine(first)) return false;
    line.clear();  // the buffer is used again line after line
    line.append(first);
    std::optional<Encoding> encoding;  // looked at only where a line end asks
    // The parameters are examined at most once for each content line, and the answer is kept for
    // its later line ends.
    auto encoded = [&](Encoding e) {
        if (!encoding) encoding = headEncoding(line);
        return *encoding == e;
    };
    for (;;) {
        const qsizetype back = at_;
        QByteArrayView next;
        if (!physicalLine(next)) break;
        // This test comes before the folding test because a soft break removes nothing from the
        // next line: "a=" followed by " b" must give "a b", with the space kept.
        if (line.endsWith('=') && encoded(Encoding::QuotedPrintable)) {
            line.chop(1);  // a soft line break
            line += next;
        } else if (!next.isEmpty() && (next[0] == ' ' || next[0] == '\t')) {
            // Exactly one blank or tab marks the fold; further ones belong to the value.
            line += next.sliced(1);
        } else if (!next.isEmpty() && base64Line(next) && encoded(Encoding::Base64)) {
            // vCard 2.1 lets a base64 value run on unindented to a blank line, and phones
            // write it so; a line of its alphabet alone can be nothing else.
            line += next;
        } else {
            at_ = back;  // a blank line, or the next property
            break;
        }
    }
    return true;
}

// Fills the card with the next complete one, or returns false with an empty card at the end of the
// data. Cards that cannot be used are passed over and counted in skipped_, so a caller should read
// the count after the last call.
bool Reader::Next(Card& card) {
    card.properties.clear();
    bool inCard = false, broken = false, garbage = false;
    QByteArray line;
    while (logicalLine(line)) {
        // The trimmed view serves the comparisons alone; parseProperty gets the line untrimmed so
        // that spaces at the end of a value survive.
        const QByteArrayView t = QByteArrayView(line).trimmed();
        if (t.isEmpty()) continue;
        const bool begin = equalsNoCase(t, "BEGIN:VCARD");
        if (!inCard) {
            if (begin) {
                inCard = true;
                broken = false;
                card.properties.clear();
            } else if (!garbage) {
                // A run of lines outside any card counts as one unreadable card.
                ++skipped_;
                garbage = true;
            }
            continue;
        }
        if (equalsNoCase(t, "END:VCARD")) {
            // A card with a malformed line is read to its END and counted once, however many bad
            // lines it had. Reading then goes on in search of the next BEGIN.
            if (!broken) return true;
            ++skipped_;
            inCard = false;
            garbage = false;
            continue;
        }
        // The unfinished card is counted and this line opens a new one, so inCard stays true.
        if (begin) {  // the card before never ended
            ++skipped_;
            broken = false;
            card.properties.clear();
            continue;
        }
        Property p;
        if (!parseProperty(line, p)) {
            broken = true;
        } else if (!broken) {
            // In a file converted from UTF-16 a plain value is now UTF-8, and its CHARSET would
            // decode it wrongly. Quoted-printable and base64 values were ASCII in the file and
            // still hide bytes of the named charset, so those keep the parameter.
            const QByteArray encoding = p.ParamValue("ENCODING").toUpper();
            if (transcoded_ && encoding != "QUOTED-PRINTABLE" && encoding != "B" &&
                encoding != "BASE64")
                std::erase_if(p.params,
                              [](const Property::Param& x) { return x.name == "CHARSET"; });
            card.properties.push_back(std::move(p));
        }
    }
    // The data ended inside a card, which counts as one unreadable card even if its lines so far
    // were good.
    if (inCard) ++skipped_;
    card.properties.clear();
    return false;
}

// Undoes the transfer encoding first and the charset second. The text that comes back is still
// escaped, so that callers can split it into components before unescaping.
QString decodedValue(const Property& p) {
    const QByteArray encoding = p.ParamValue("ENCODING").toUpper();
    if (encoding == "QUOTED-PRINTABLE")
        return decodeBytes(quotedPrintable(p.raw), p.ParamValue("CHARSET"));
    if (encoding == "B" || encoding == "BASE64") {
        // base64Line lets blanks and tabs through, so they are taken out before decoding.
        QByteArray compact = p.raw;
        compact.replace(' ', QByteArray());
        compact.replace('\t', QByteArray());
        return decodeBytes(QByteArray::fromBase64(compact), p.ParamValue("CHARSET"));
    }
    return decodeBytes(p.raw, p.ParamValue("CHARSET"));
}

// Splits before unescaping, so an escaped separator stays text: "Smith\; Sons;Sales" gives "Smith;
// Sons" and "Sales".
QStringList components(const QString& value, QChar separator) {
    QStringList parts = splitEscaped(value, separator);
    for (QString& part : parts) part = unescapeText(part);
    return parts;
}

// A single pass from left to right, so an escaped backslash followed by n gives a backslash and an
// n, not a line break. Unknown escapes and a backslash at the end are kept as written: "C:\dir"
// stays whole.
QString unescapeText(const QString& value) {
    if (!value.contains(u'\\')) return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar e = value[i + 1];
        if (e == u'n' || e == u'N')
            out += u'\n';
        else if (e == u'\\' || e == u',' || e == u';' || e == u':' || e == u'"')
            out += e;
        else {
            out += c;
            out += e;
        }
        ++i;
    }
    return out;
}

// The reverse of unescapeText, except that CR LF and a lone CR come back as a line feed. Escaping
// line breaks also keeps a value from ending its content line early.
QString escapeText(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' || c == u',' || c == u';') {
            out += u'\\';
            out += c;
        } else if (c == u'\r') {
            out += QLatin1String("\\n");
            if (i + 1 < value.size() && value[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

// Finds which of the ten extra fields, counted from 0, take the e-mail and web addresses, going by
// their captions. The first matching caption wins, because a target is set only while it is
// negative.
ExtraTargets extraTargets(const std::array<QString, 10>& captions) {
    ExtraTargets t;
    for (int n = 0; n < 10; ++n) {
        const QString c = normalisedCaption(trimSpaces(captions[size_t(n)]));
        if (t.email < 0 && (c == QLatin1String("email") || c == QLatin1String("emailaddress")))
            t.email = n;
        if (t.web < 0 && (c == QLatin1String("web") || c == QLatin1String("website") ||
                          c == QLatin1String("webaddress") || c == QLatin1String("url") ||
                          c == QLatin1String("homepage")))
            t.web = n;
    }
    return t;
}

// Maps one card to column values and returns whether anything was put. The first property of a
// name wins, and for telephones the first of each kind; notes are all kept.
bool cardValues(const Card& card, const ExtraTargets& extras, importing::Values& v) {
    using namespace importing;
    // These point into card.properties, so the card must not change while they are in use.
    const Property *n = nullptr, *fn = nullptr, *org = nullptr, *adr = nullptr, *email = nullptr,
                   *url = nullptr;
    std::array<const Property*, 4> phones{};
    QStringList notes;
    for (const Property& p : card.properties) {
        const QByteArray& name = p.name;
        auto first = [&](const Property*& slot) {
            if (!slot) slot = &p;
        };
        if (name == "N")
            first(n);
        else if (name == "FN")
            first(fn);
        else if (name == "ORG")
            first(org);
        else if (name == "ADR")
            first(adr);
        else if (name == "EMAIL")
            first(email);
        else if (name == "URL")
            first(url);
        else if (name == "TEL")
            first(phones[size_t(phoneKind(p.Types()))]);
        else if (name == "NOTE")
            notes << lineFeeds(unescapeText(decodedValue(p)));
    }
    bool any = false;
    // NULs become spaces before the trim, so one at either end disappears. An empty value leaves
    // its column alone and does not make the card count as holding something.
    auto put = [&](int column, const QString& value) {
        const QString t = trimSpaces(withoutNul(value));
        if (t.isEmpty()) return;
        v.Put(column, t);
        any = true;
    };

    // Only the first ORG component, the organisation itself, is kept; the units after it are not.
    const QString company = org ? trimSpaces(components(decodedValue(*org)).value(0)) : QString();
    const QString mail =
        email ? withoutScheme(unescapeText(decodedValue(*email)), QLatin1String("mailto:"))
              : QString();
    std::array<QString, 4> phoneText;
    for (size_t k = 0; k < phones.size(); ++k)
        if (phones[k]) phoneText[k] = telephoneText(unescapeText(decodedValue(*phones[k])));
    // A formatted name that repeats the company, the e-mail address or a telephone number, or
    // holds no letter, stands in for a name the card does not have.
    auto namesPerson = [&](const QString& full) {
        if (full.isEmpty() || full == company || full == trimSpaces(mail)) return false;
        for (const QString& t : phoneText)
            if (!t.isEmpty() && full == trimSpaces(t)) return false;
        return std::any_of(full.begin(), full.end(), [](QChar c) { return c.isLetter(); });
    };
    QStringList name;
    // The components stay escaped here because listText and the split of the additional names
    // still have to tell list commas from escaped ones.
    if (n) name = splitEscaped(decodedValue(*n), u';');
    while (name.size() < 5) name << QString();
    const QString family = listText(name[0]), given = listText(name[1]), prefix = listText(name[3]),
                  suffix = listText(name[4]);
    const QStringList additional = splitEscaped(name[2], u',');
    // The structured name is used if any of its five parts holds text; otherwise the formatted
    // name is tried.
    if (!family.isEmpty() || !given.isEmpty() || !listText(name[2]).isEmpty() ||
        !prefix.isEmpty() || !suffix.isEmpty()) {
        put(kTitle, prefix);
        put(kFirstName, given);
        // There is no suffix column here, so Smith with suffix Jr is stored as the surname "Smith
        // Jr". The trim removes the joining space when the family name is empty.
        put(kSurname, suffix.isEmpty() ? family : trimSpaces(family + u' ' + suffix));
        // "N:Smith;Mary;Ann,Jane" gives M, A and J, so the initials are MAJ.
        QString initials = initialOf(given);
        for (const QString& a : additional) initials += initialOf(unescapeText(a));
        put(kInitials, initials);
    } else if (const QString full = fn ? trimSpaces(unescapeText(decodedValue(*fn))) : QString();
               namesPerson(full)) {
        const NameParts parts = nameAsWritten(full);
        put(kTitle, parts.title);
        put(kFirstName, parts.forename);
        put(kSurname, parts.surname);
        put(kInitials, initialOf(parts.forename));
    }
    put(kCompany, company);
    if (adr) {
        // Seven components are read by position: box, extended address, street, suburb, state,
        // postcode and country. Short values are padded so that the indexing below holds.
        QStringList parts = splitEscaped(decodedValue(*adr), u';');
        while (parts.size() < 7) parts << QString();
        // Post-office box, extended address and the street lines (a list, or lines within
        // one value) go over the three address lines.
        QStringList lines;
        for (const QString& t : {unescapeText(parts[0]), unescapeText(parts[1])})
            if (!trimSpaces(t).isEmpty()) lines << t;
        for (const QString& item : splitEscaped(parts[2], u',')) lines << unescapeText(item);
        while (!lines.isEmpty() && trimSpaces(lines.last()).isEmpty()) lines.removeLast();
        QString street = lines.join(u'\n');
        // All line ends become line feeds first and CR LF last; replacing the line feeds directly
        // would turn an existing CR LF into CR CR LF.
        street.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        street.replace(u'\r', u'\n');
        street.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        street = withoutNul(street);
        // The street text spans several columns and so bypasses put, which means the NULs are
        // replaced and the result flag is set by hand.
        if (!trimSpaces(street).isEmpty()) {
            storeAddress(v, street);
            any = true;
        }
        put(kSuburb, unescapeText(parts[3]));
        put(kState, unescapeText(parts[4]));
        put(kPostcode, unescapeText(parts[5]));
        put(kCountry, unescapeText(parts[6]));
    }
    // Listed in the order of the Phone values: Home, Fax, Cell, Work.
    const int phoneColumn[] = {kTelephone, kFax, kMobile, kCompanyTelephone};
    for (size_t k = 0; k < phones.size(); ++k) put(phoneColumn[k], phoneText[k]);
    // E-mail and web addresses have a place only when a caption names one. Without it, a card
    // holding nothing else yields false.
    if (extras.email >= 0) put(kStandardColumns + extras.email, mail);
    if (url && extras.web >= 0)
        put(kStandardColumns + extras.web, unescapeText(decodedValue(*url)));
    if (!notes.isEmpty()) put(kCommentsColumn, notes.join(u'\n'));
    return any;
}

// A version 5 UUID is computed from its inputs, so the same book and record number give the same
// UID at every export. Changing the "record-" prefix would change all the UIDs.
QString cardUid(const QUuid& book, long long number) {
    return QStringLiteral("urn:uuid:") +
           QUuid::createUuidV5(book, "record-" + QByteArray::number(number))
               .toString(QUuid::WithoutBraces);
}

QString formattedNameOf(const Record& r) {
    for (const QString* s : {&r.formattedName, &r.companyName, &r.email, &r.telephone, &r.mobile,
                             &r.companyTelephone, &r.fax})
        if (!s->isEmpty()) return *s;
    return QString::number(r.number);
}

// Folds by bytes of UTF-8, not characters, and adds the final CR LF. 200 ASCII bytes become pieces
// of 75, 74 and 51, the last two behind a space.
QByteArray foldedLine(const QByteArray& line) {
    if (line.size() <= 75) return line + "\r\n";
    QByteArray out;
    out.reserve(line.size() + line.size() / 74 * 3 + 2);
    qsizetype at = 0, limit = 75;
    while (line.size() - at > limit) {
        qsizetype cut = at + limit;
        // Never inside a UTF-8 character: back up to the start of the one at the cut.
        while (cut > at + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.constData() + at, cut - at);
        out += "\r\n ";
        at = cut;
        limit = 74;  // the leading space takes one octet
    }
    out.append(line.constData() + at, line.size() - at);
    out += "\r\n";
    return out;
}

// Writes one whole card. Version 3 gives the 3.0 forms; any other number gives 4.0.
QByteArray cardText(const Record& r, int version) {
    const bool v3 = version == 3;
    QByteArray out;
    auto line = [&](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() > 75) {
            out += foldedLine(bytes);
            return;
        }
        out += bytes;
        out += "\r\n";
    };
    out += "BEGIN:VCARD\r\n";
    out += v3 ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n";
    line(QStringLiteral("UID:") + cardUid(r.book, r.number));
    line(QStringLiteral("FN:") + escapeText(formattedNameOf(r)));
    // The semicolons between the parts are written raw and those inside the parts are escaped. The
    // last part, the suffix, is left empty because the surname already contains it.
    line(QStringLiteral("N:") + escapeText(r.surname) + u';' + escapeText(r.firstName) + u';' +
         additionalNames(r.firstName, r.initials) + u';' + escapeText(r.title) + u';');
    if (!r.companyName.isEmpty()) line(QStringLiteral("ORG:") + escapeText(r.companyName));
    // Empty lines at the end are dropped but one in the middle stays, so the later lines keep
    // their places when the card is read back.
    QStringList street = {r.addressLine1, r.addressLine2, r.addressLine3};
    while (!street.isEmpty() && street.last().isEmpty()) street.removeLast();
    if (!street.isEmpty() || !r.suburb.isEmpty() || !r.state.isEmpty() || !r.postcode.isEmpty() ||
        !r.country.isEmpty())
        line(QStringLiteral("ADR:;;") + escapeText(street.join(u'\n')) + u';' +
             escapeText(r.suburb) + u';' + escapeText(r.state) + u';' + escapeText(r.postcode) +
             u';' + escapeText(r.country));
    // The numbers are written as people type them, so the 4.0 form states that the value is text
    // rather than a URI.
    const QString tel = v3 ? QStringLiteral("TEL;TYPE=") : QStringLiteral("TEL;VALUE=text;TYPE=");
    const std::pair<const QString*, Column> phones[] = {
        {&r.telephone, Column::Telephone},
        {&r.fax, Column::Fax},
        {&r.mobile, Column::MobileTelephone},
        {&r.companyTelephone, Column::CompanyTelephone}};
    for (const auto& [value, column] : phones)
        if (!value->isEmpty()) line(tel + telephoneType(column) + u':' + escapeText(*value));
    if (!r.email.isEmpty())
        line((v3 ? QStringLiteral("EMAIL;TYPE=internet:") : QStringLiteral("EMAIL:")) +
             escapeText(r.email));
    // A web address is written as a URI, without text escaping. Line breaks are removed because
    // one would end the content line.
    if (!r.web.isEmpty()) {
        QString web = r.web;
        web.remove(u'\r');
        web.remove(u'\n');
        line(QStringLiteral("URL:") + web);
    }
    if (!r.comments.isEmpty()) line(QStringLiteral("NOTE:") + escapeText(r.comments));
    out += "END:VCARD\r\n";
    return out;
}

RecordCards::RecordCards(Station& station)
    : book_(bookIdentifier(*station.db)),
      nameFormat_(station.settings.nameFormat),
      addressFormat_(station.settings.addressFormat) {
    // Card finds these columns at int(Column), so they must come first and in the order of the
    // Column values. The extra fields go after them, with their positions remembered in emailAt_
    // and webAt_.
    columns_ = columnNames(Column::RecordNumber, Column::Comments);
    const ExtraTargets extras = extraTargets(station.header.captions);
    if (extras.email >= 0) {
        emailAt_ = int(columns_.size());
        // The targets count from 0 and extraField from 1, hence the + 1.
        columns_ << columnName(extraField(extras.email + 1));
    }
    if (extras.web >= 0) {
        webAt_ = int(columns_.size());
        columns_ << columnName(extraField(extras.web + 1));
    }
}

// Builds the card for one row. The callback is given positions in the list that Columns() returns,
// so the caller must fetch its columns in that same order.
QByteArray RecordCards::Card(const std::function<QString(int)>& value, int version) const {
    auto text = [&](int i) { return trimSpaces(value(i)); };
    Record r;
    r.book = book_;
    auto column = [&](Column c) { return text(int(c)); };
    r.number = value(int(Column::RecordNumber)).toLongLong();
    r.title = column(Column::Title);
    r.firstName = column(Column::FirstName);
    r.surname = column(Column::Surname);
    r.initials = column(Column::Initials);
    r.addressLine1 = column(Column::AddressLine1);
    r.addressLine2 = column(Column::AddressLine2);
    r.addressLine3 = column(Column::AddressLine3);
    r.suburb = column(Column::Suburb);
    r.state = column(Column::State);
    r.postcode = column(Column::Postcode);
    r.country = column(Column::Country);
    r.telephone = column(Column::Telephone);
    r.fax = column(Column::Fax);
    r.mobile = column(Column::MobileTelephone);
    r.companyName = column(Column::CompanyName);
    r.companyTelephone = column(Column::CompanyTelephone);
    r.comments = column(Column::Comments);
    r.email = emailAt_ < 0 ? QString() : text(emailAt_);
    r.web = webAt_ < 0 ? QString() : text(webAt_);
    // Only the name and company fields are filled, so that the first rendered line can serve as
    // the formatted name in the station's own name format.
    AddressRecord a;
    a.title = r.title;
    a.firstName = r.firstName;
    a.initials = r.initials;
    a.surname = r.surname;
    a.companyName = r.companyName;
    const QStringList rendered =
        Build_Merge_Fields(a, nameFormat_, addressFormat_, kEditionCountry);
    r.formattedName = rendered.isEmpty() ? QString() : trimSpaces(rendered.first());
    return cardText(r, version);
}

// Uses the first complete card and ignores any after it. Nothing is returned when there is no such
// card or when it holds nothing a record keeps.
std::optional<CardBoxes> cardBoxes(const QByteArray& data, const Station& station) {
    using namespace importing;
    Reader reader(data);
    Card card;
    if (!reader.Next(card)) return std::nullopt;
    const ExtraTargets extras = extraTargets(station.header.captions);
    Values v;
    if (!cardValues(card, extras, v)) return std::nullopt;
    CardBoxes out;
    auto put = [&](int column, const QString& name, int width) {
        const int box = boxIndex(name);
        if (box < 0) return;
        // The box is marked as covered whether or not the card gave it a value; columns without a
        // box are passed over.
        out.covered[size_t(box)] = true;
        out.text[size_t(box)] = cutToWidth(withoutNul(v.text[size_t(column)]), width);
    };
    for (int i = 0; i < kStandardColumns; ++i) put(i, columnName(valueColumn(i)), importCut(i));
    for (const int extra : {extras.email, extras.web}) {
        if (extra < 0) continue;
        const int i = kStandardColumns + extra;
        put(i, columnName(valueColumn(i)), extraWidth(station, i));
    }
    return out;
}

}  // namespace vcard

// ---- import ----------------------------------------------------------------------------

QString skippedCardsMessage(long long skipped) {
    return QString::number(skipped) + QStringLiteral(" Unreadable Cards Skipped");
}

// Reads the whole file, then stores one record for each usable card and reports the running count.
// Cards that yield nothing are added to the unreadable ones in the closing message.
ImportOutcome Import_Vcard(Station& station, const QString& fileName, const ImportCount& onCount,
                           const std::function<void(const QString&)>& saySkipped) {
    using namespace importing;
    Ui& ui = station.ui;
    ImportGuard guard(station);
    ui.SetBusy(true);
    if (onCount) onCount(0);
    QFile file;
    if (!openImportSource(station, fileName, file)) {
        ui.SetBusy(false);
        ui.Notice(unableToOpenMessage(fileName));
        return {};
    }
    station.Records();  // no database open: the engine's error, before anything is read
    RecordWriter writer(station);
    QByteArray data = file.readAll();
    // Checked before parsing, since a read that broke off would otherwise look like a file whose
    // last card never ended.
    if (file.error() != QFileDevice::NoError) return readFailed(station, writer, fileName, onCount);
    file.close();
    vcard::Reader reader(std::move(data));
    const vcard::ExtraTargets extras = vcard::extraTargets(station.header.captions);
    Progress progress(station, reader.Size());
    long long empty = 0;
    try {
        vcard::Card card;
        while (reader.Next(card)) {
            ui.ProcessEvents();
            progress.Show(reader.Position());
            Values v;
            if (!vcard::cardValues(card, extras, v)) {
                ++empty;  // a photo alone, say: nothing a record keeps
                continue;
            }
            writer.Store(v);
            if (onCount) onCount(writer.Stored());
            writer.CommitIfDue();
        }
        // Stores the records written since the last commit that fell due; it stays inside the try
        // so that its failure is handled like that of any other write.
        writer.Commit();
    } catch (const DbError& e) {
        return storeFailed(station, writer, e, onCount);
    }
    if (const long long skipped = reader.Skipped() + empty; skipped > 0) {
        const QString said = skippedCardsMessage(skipped);
        // The busy state ends before the message, and the caller's own way of saying it, if given,
        // replaces the notice.
        ui.SetBusy(false);
        if (saySkipped)
            saySkipped(said);
        else
            ui.Notice(said);
    }
    return finish(station, writer);
}

std::optional<ImportOutcome> importVcardOk(Station& station, const QString& fileName,
                                           const std::function<void(const QString&)>& saySkipped) {
    // The dialog's own checks: a name given, the file readable.
    if (!importOk(station, fileName, kVcardFormat, {}, {})) return std::nullopt;
    return Import_Vcard(station, fileName, {}, saySkipped);
}

QString vcardFormatForFile(const QString& fileName, const QString& current) {
    // Compared in capitals, so "cards.vcf" selects the vCard format too. Any other ending keeps
    // the current choice.
    const QString upper = fileName.toUpper();
    if (upper.endsWith(QLatin1String(".VCF")) || upper.endsWith(QLatin1String(".VCARD")))
        return kVcardFormat;
    return current;
}

// ---- export ----------------------------------------------------------------------------

TransferOutcome exportVcard(Station& station, const QString& path, int version,
                            const TransferHooks& hooks) {
    TransferOutcome outcome;
    station.ui.SetBusy(true);
    if (!outputPathAccepted(station, path)) {
        outcome.focus = TransferOutcome::Focus::Path;
        return outcome;
    }
    TransferRun run(station, hooks, QStringLiteral("Export"));
    try {
        Recordset& rs = station.Records();
        // Created before the walk because it decides which columns the walk fetches; the positions
        // passed to walk.Text below rely on that same list.
        const vcard::RecordCards cards(station);
        OutputFile out(path);
        KeysetWalk walk(rs, cards.Columns());
        for (; !walk.Eof(); walk.MoveNext()) {
            if (walk.RowGone()) continue;  // deleted by another station meanwhile
            out.Write(cards.Card([&](int i) { return walk.Text(i); }, version));
            run.Step(walk);
        }
        // Finishing happens inside the try, so a database error there also goes through run.Fail.
        run.Finish(out);
    } catch (const DbError& e) {
        return run.Fail(e);
    }
    // The shared cursor never moved, so the record on show is still its current row.
    return run.Done(path);
}

}  // namespace vt
