#include "platform/prefix_query.h"

#include <unordered_set>

#include "platform/db_error.h"
#include "platform/engine_internal.h"

namespace vt {

namespace {

// The smallest text that begins with a character outside ASCII (U+0080 in UTF-8): NOCASE
// compares bytes, so every such value sorts at or above it and every ASCII one below.
const QByteArray kFirstNonAscii("\xC2\x80");

char32_t asciiLower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// One case class per character. NOCASE only folds ASCII letters, so a character outside
// ASCII never joins an ASCII letter's class, even where Unicode would fold it there; that
// keeps the index range and this check in agreement.
char32_t caseClass(char32_t c) {
    if (c < 0x80) return asciiLower(c);
    const char32_t folded = QChar::toCaseFolded(c);
    return folded < 0x80 ? c : folded;
}

char32_t nextCodePoint(const QString& s, qsizetype& i) {
    const QChar c = s[i++];
    if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[i++]);
    return c.unicode();
}

}  // namespace

bool beginsWithIgnoringCase(const QString& value, const QString& prefix) {
    qsizetype v = 0, p = 0;
    while (p < prefix.size()) {
        if (v >= value.size()) return false;
        if (caseClass(nextCodePoint(value, v)) != caseClass(nextCodePoint(prefix, p))) return false;
    }
    return true;
}

PrefixRange prefixRange(const QString& text) {
    PrefixRange r;
    // The leading run of ASCII characters other than NUL (NOCASE stops comparing at a NUL)
    // is what the index can narrow; the rest of the text is checked row by row.
    QByteArray head;
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() >= 0x80) break;
        head += char(asciiLower(c.unicode()));
    }
    if (!head.isEmpty()) {
        r.lower = head;
        // The next text in NOCASE order after every text beginning with `head`: its last
        // character raised by one, skipping the upper-case letters that NOCASE reads as
        // lower-case ('@' + 1 would be 'A', i.e. 'a'), and past DEL to the first character
        // outside ASCII.
        const char last = head.back();
        r.upper = head.chopped(1);
        if (last == '\x7f')
            r.upper += kFirstNonAscii;
        else if (last == '@')
            r.upper += '[';
        else
            r.upper += char(last + 1);
        return r;
    }
    if (!text.isEmpty() && text.front().unicode() >= 0x80) {
        // A value matching a text that begins outside ASCII begins outside ASCII too.
        r.lower = kFirstNonAscii;
        return r;
    }
    r.whole = true;
    return r;
}

namespace {

// The statement for a text, with the values to bind and the indexes of the columns matched.
struct PrefixQuery {
    std::shared_ptr<const Database::TableInfo> info;
    std::vector<int> matchIndex;
    QString sql;  // empty: nothing to match
    std::vector<QByteArray> binds;
};

PrefixQuery prefixQuery(Database& db, const QString& table, const QStringList& columns,
                        const QString& text) {
    PrefixQuery q;
    q.info = db.Table(table);
    const auto& info = *q.info;
    for (const QString& column : columns) {
        int at = -1;
        for (int i = 0; i < info.columns.size(); ++i)
            if (info.columns[i].compare(column, Qt::CaseInsensitive) == 0) at = i;
        if (at < 0)
            throw DbError(err::ItemNotFound,
                          QStringLiteral("Item '%1' not found in this collection.").arg(column));
        q.matchIndex.push_back(at);
    }
    if (q.matchIndex.empty()) return q;

    QStringList selected{quoted(kRowKey)};
    for (const QString& c : info.columns) selected << quoted(c);
    const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE ")
                             .arg(selected.join(QLatin1String(", ")), quoted(info.name));
    const PrefixRange range = prefixRange(text);
    QString sql;
    if (range.whole) {
        QStringList any;
        for (int i : q.matchIndex) any << quoted(info.columns[i]) + QLatin1String(" IS NOT NULL");
        sql = head + any.join(QLatin1String(" OR "));
    } else {
        // One branch per column so that each is a range scan of that column's index; one
        // statement so that all branches read the same state of the file.
        QStringList branches;
        for (int i : q.matchIndex) {
            const QString key = EngineAccess::store(db).sortKey(info.columns[i], false);
            QString where = key + QLatin1String(" >= ?1");
            if (!range.upper.isEmpty())
                where += QLatin1String(" AND ") + key + QLatin1String(" < ?2");
            branches << head + where;
        }
        sql = branches.join(QLatin1String(" UNION ALL "));
        q.binds.push_back(range.lower);
        if (!range.upper.isEmpty()) q.binds.push_back(range.upper);
    }
    q.sql = sql;
    return q;
}

}  // namespace

QStringList prefixQueryPlan(Database& db, const QString& table, const QStringList& columns,
                            const QString& text) {
    const PrefixQuery q = prefixQuery(db, table, columns, text);
    if (q.sql.isEmpty()) return {};
    return EngineAccess::store(db).explain(q.sql, q.binds);
}

void selectRowsBeginningWith(Database& db, const QString& table, const QStringList& columns,
                             const QString& text,
                             const std::function<void(const std::vector<FieldValue>&)>& row) {
    const PrefixQuery q = prefixQuery(db, table, columns, text);
    if (q.sql.isEmpty()) return;
    const auto& info = *q.info;
    const auto& matchIndex = q.matchIndex;
    db.BeforeRead();
    Stmt s(db, q.sql);
    for (size_t i = 0; i < q.binds.size(); ++i) s->bindText(int(i + 1), q.binds[i]);
    std::unordered_set<int64_t> seen;
    std::vector<FieldValue> values(size_t(info.columns.size()));
    while (s.step()) {
        bool matches = false;
        for (int i : matchIndex) {
            const FieldValue value = s->value(i + 1);
            if (value && beginsWithIgnoringCase(*value, text)) {
                matches = true;
                break;
            }
        }
        if (!matches || !seen.insert(s->int64(0)).second) continue;
        for (int i = 0; i < int(values.size()); ++i) values[size_t(i)] = s->value(i + 1);
        row(values);
    }
}

}  // namespace vt
