// The program's own statements (CREATE TABLE, CREATE INDEX, INSERT and the cursor's
// SELECT) read and turned into the store's.
#include <QRegularExpression>

#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"

namespace vt {

namespace {

// Limits names to ASCII letters, digits and underscores with no digit first. The expression is
// static, so it is compiled once.
bool validIdent(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// A forward reader over the tokens of one statement; whatever does not fit throws through fail().
// It relies on the list ending with an End token, which is never passed, so t_[i_] stays valid.
// References from take() and peek() live as long as the reader.
class StatementReader {
  public:
    StatementReader(const QString& sql) : sql_(sql), t_(Tokenize(sql, err::SqlSyntax)) {}
    // Keywords are ordinary identifier tokens compared without regard to case, so they are not
    // reserved: ident() also accepts a column called Index.
    bool atKeyword(const char* w) const {
        return t_[i_].kind == Token::Ident &&
               t_[i_].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void keyword(const char* w) {
        if (!atKeyword(w)) fail();
        ++i_;
    }
    QString ident() {
        if (t_[i_].kind != Token::Ident || !validIdent(t_[i_].text)) fail();
        return t_[i_++].text;
    }
    // Not for End, which would move past the last token; end() checks for that one without moving.
    void expect(Token::Kind k) {
        if (t_[i_].kind != k) fail();
        ++i_;
    }
    bool at(Token::Kind k) const { return t_[i_].kind == k; }
    // "(name, name ...)".
    QStringList identList() {
        expect(Token::LParen);
        QStringList names;
        for (;;) {
            names << ident();
            if (!at(Token::Comma)) break;
            take();
        }
        expect(Token::RParen);
        return names;
    }
    // Stays on the last token instead of moving past it: with 5 tokens the index stops at 4. Loops
    // that take until End can therefore not run off the list.
    const Token& take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
    const Token& peek() const { return t_[i_]; }
    void end() {
        if (!at(Token::End)) fail();
    }
    [[noreturn]] void fail(int number = err::SqlSyntax) const {
        throw DbError(number, QStringLiteral("Syntax error in statement '%1'.").arg(sql_));
    }
    const QString& sql() const { return sql_; }

  private:
    QString sql_;
    std::vector<Token> t_;
    size_t i_ = 0;
};

}  // namespace

// Reads a CREATE TABLE, CREATE INDEX or INSERT statement into a definition or a row and hands it
// to CreateTable, CreateIndex or InsertRow. That call comes after the whole statement has been
// read, so a syntax error anywhere leaves the database untouched.
void Database::Execute(const QString& sql) {
    StatementReader r(sql);
    // Anything but CREATE is required to be INSERT, so other statements fail here.
    r.keyword(r.atKeyword("CREATE") ? "CREATE" : "INSERT");
    if (r.atKeyword("TABLE")) {
        r.keyword("TABLE");
        TableDefinition table;
        table.name = r.ident();
        r.expect(Token::LParen);
        for (;;) {
            ColumnDefinition col;
            col.name = r.ident();
            // The store adds this column to a table itself, so a statement may not define it, in
            // any letter case.
            if (col.name.compare(kRowKey, Qt::CaseInsensitive) == 0) r.fail(err::FieldDefinition);
            const QString type = r.ident().toUpper();
            if (type == QLatin1String("TEXT") || type == QLatin1String("CHAR") ||
                type == QLatin1String("VARCHAR")) {
                col.kind = ColumnKind::Text;
                // Text without a length gets 255. The length is kept as text, as in the statement,
                // and not converted here.
                col.length = QStringLiteral("255");
                if (r.at(Token::LParen)) {
                    r.expect(Token::LParen);
                    const Token& n = r.take();
                    // A minus sign is a token of its own, so TEXT(-5) is refused here with the
                    // field error and not the syntax error.
                    if (n.kind != Token::Number) r.fail(err::FieldDefinition);
                    col.length = n.text;
                    r.expect(Token::RParen);
                }
            } else if (type == QLatin1String("INTEGER") || type == QLatin1String("SHORT") ||
                       type == QLatin1String("INT")) {
                col.kind = ColumnKind::Integer;
            } else if (type == QLatin1String("LONG")) {
                col.kind = ColumnKind::Long;
            } else if (type == QLatin1String("LONGTEXT") || type == QLatin1String("MEMO")) {
                col.kind = ColumnKind::LongText;
            } else {
                r.fail(err::FieldDefinition);
            }
            table.columns.push_back(std::move(col));
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            r.expect(Token::RParen);
            break;
        }
        r.end();
        CreateTable(table);
    } else if (r.atKeyword("INDEX") || r.atKeyword("UNIQUE")) {
        IndexDefinition index;
        if (r.atKeyword("UNIQUE")) {
            r.keyword("UNIQUE");
            // One flag stands for both kinds: CREATE UNIQUE INDEX, WITH PRIMARY and WITH UNIQUE
            // all set it. Another word after WITH is read and has no effect.
            index.primary = true;
        }
        r.keyword("INDEX");
        index.name = r.ident();
        r.keyword("ON");
        index.table = r.ident();
        index.columns = r.identList();
        if (r.atKeyword("WITH")) {
            r.keyword("WITH");
            const QString option = r.ident().toUpper();
            if (option == QLatin1String("PRIMARY") || option == QLatin1String("UNIQUE"))
                index.primary = true;
        }
        r.end();
        CreateIndex(index);
    } else if (r.atKeyword("INTO")) {
        r.keyword("INTO");
        // The name used from here on is the one the found table carries, not the spelling in the
        // statement.
        const QString table = Table(r.ident())->name;
        const QStringList cols = r.identList();
        r.keyword("VALUES");
        r.expect(Token::LParen);
        std::vector<QVariant> values;
        for (;;) {
            bool negative = false;
            // The sign comes before the number as a separate token, so it is remembered until the
            // value is read. A minus before a text or NULL ends in the syntax error below.
            if (r.peek().kind == Token::Op && r.peek().text == QLatin1String("-")) {
                r.take();
                negative = true;
            }
            const Token& v = r.take();
            if (v.kind == Token::Text && !negative) {
                values.emplace_back(v.text);
            } else if (v.kind == Token::Number) {
                bool ok = false;
                // Whole numbers stay integers: -7 becomes the integer -7. What does not convert,
                // such as 2.50 or a number too large for 64 bits, is stored as a double.
                const qlonglong n = v.text.toLongLong(&ok);
                if (ok)
                    values.emplace_back(negative ? -n : n);
                else
                    values.emplace_back(negative ? -v.text.toDouble() : v.text.toDouble());
            } else if (v.kind == Token::Ident &&
                       v.text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 &&
                       !negative) {
                // An empty QVariant stands for null, which keeps it apart from an empty text.
                values.emplace_back(QVariant());
            } else {
                r.fail();
            }
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            r.expect(Token::RParen);
            break;
        }
        r.end();
        // Must come before the loop, which reads a value for each column name by position.
        if (values.size() != size_t(cols.size())) r.fail();
        ColumnValues row;
        for (qsizetype i = 0; i < cols.size(); ++i) row.emplace_back(cols[i], values[size_t(i)]);
        InsertRow(table, row);
    } else {
        r.fail();
    }
}

// Dynaset() just sets up the recordset; Requery() is what loads it. Call Dynaset() directly to get
// one that has not been queried yet.
std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sql) {
    std::unique_ptr<Recordset> rs = Dynaset(sql);
    rs->Requery();
    return rs;
}

// Accepts SELECT * FROM one table, with an optional WHERE and ORDER BY in that order. The two
// clauses are not interpreted here: their text is cut out of the statement by token position and
// passed to Criteria and parseSortOrder.
std::unique_ptr<Recordset> Database::Dynaset(const QString& sql) {
    StatementReader r(sql);
    r.keyword("SELECT");
    r.expect(Token::Star);
    r.keyword("FROM");
    const QString table = Table(r.ident())->name;
    Criteria where;
    if (r.atKeyword("WHERE")) {
        r.keyword("WHERE");
        // In "SELECT * FROM Cards WHERE No > 5 ORDER BY No" the condition starts at 26 and ORDER
        // at 33, so the 7 characters "No > 5 " are cut out. ORDER inside a quoted text does not
        // end the condition, because it is part of a text token.
        const int start = r.peek().pos;
        while (!r.at(Token::End) && !r.atKeyword("ORDER")) r.take();
        where = Criteria(sql.mid(start, r.peek().pos - start));
    }
    SortOrder order;
    if (r.atKeyword("ORDER")) {
        r.keyword("ORDER");
        r.keyword("BY");
        // The rest of the statement goes to parseSortOrder, so end() is not called on this path;
        // without ORDER BY it is, to refuse trailing text.
        order = parseSortOrder(sql.mid(r.peek().pos));
    } else {
        r.end();
    }
    return TableDynaset(table, where, order);
}
}  // namespace vt
