// The program's own statements (CREATE TABLE, CREATE INDEX, INSERT and the cursor's
// SELECT) read and turned into the store's.
#include <QRegularExpression>

#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"

namespace vt {

namespace {

bool validIdent(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

class StatementReader {
  public:
    StatementReader(const QString& sql) : sql_(sql), t_(Tokenize(sql, err::SqlSyntax)) {}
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

void Database::Execute(const QString& sql) {
    StatementReader r(sql);
    QString out;
    std::vector<QVariant> binds;
    r.keyword(r.atKeyword("CREATE") ? "CREATE" : "INSERT");
    if (r.atKeyword("TABLE")) {
        r.keyword("TABLE");
        const QString table = r.ident();
        r.expect(Token::LParen);
        QStringList defs;
        for (;;) {
            const QString col = r.ident();
            if (col.compare(kRowKey, Qt::CaseInsensitive) == 0) r.fail(err::FieldDefinition);
            const QString type = r.ident().toUpper();
            if (type == QLatin1String("TEXT") || type == QLatin1String("CHAR") ||
                type == QLatin1String("VARCHAR")) {
                if (!r.at(Token::LParen)) {
                    defs << backend_->textColumn(col, 255);
                } else {
                    r.expect(Token::LParen);
                    const Token& n = r.take();
                    bool ok = false;
                    const int len = n.text.toInt(&ok);
                    if (n.kind != Token::Number || !ok || n.text.contains(u'.'))
                        r.fail(err::FieldDefinition);
                    if (len > 255)
                        throw DbError(err::FieldDefinition,
                                      QStringLiteral("The size of field '%1' is too large: text "
                                                     "fields hold at most 255 characters.")
                                          .arg(col));
                    r.expect(Token::RParen);
                    defs << backend_->textColumn(col, len);
                }
            } else if (type == QLatin1String("INTEGER") || type == QLatin1String("LONG") ||
                       type == QLatin1String("SHORT") || type == QLatin1String("INT")) {
                defs << backend_->integerColumn(col);
            } else if (type == QLatin1String("LONGTEXT") || type == QLatin1String("MEMO")) {
                defs << backend_->textColumn(col, std::nullopt);
            } else {
                r.fail(err::FieldDefinition);
            }
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            r.expect(Token::RParen);
            break;
        }
        r.end();
        out = backend_->createTable(table, defs);
    } else if (r.atKeyword("INDEX") || r.atKeyword("UNIQUE")) {
        bool unique = false;
        if (r.atKeyword("UNIQUE")) {
            r.keyword("UNIQUE");
            unique = true;
        }
        r.keyword("INDEX");
        const QString name = r.ident();
        r.keyword("ON");
        const auto info = Table(r.ident());
        const QString table = info->name;
        QStringList cols;
        for (const QString& c : r.identList()) {
            const int at = info->Find(c);
            cols << sortKey(StoreDialect(), at >= 0 ? info->columns[at] : c,
                            at >= 0 && info->integer[size_t(at)]);
        }
        if (r.atKeyword("WITH")) {
            r.keyword("WITH");
            const QString option = r.ident().toUpper();
            if (option == QLatin1String("PRIMARY") || option == QLatin1String("UNIQUE"))
                unique = true;
        }
        r.end();
        out = backend_->createIndex(name, unique, table, cols);
    } else if (r.atKeyword("INTO")) {
        r.keyword("INTO");
        const QString table = Table(r.ident())->name;
        const QStringList cols = r.identList();
        r.keyword("VALUES");
        r.expect(Token::LParen);
        for (;;) {
            bool negative = false;
            if (r.peek().kind == Token::Op && r.peek().text == QLatin1String("-")) {
                r.take();
                negative = true;
            }
            const Token& v = r.take();
            if (v.kind == Token::Text && !negative) {
                binds.emplace_back(v.text);
            } else if (v.kind == Token::Number) {
                bool ok = false;
                const qlonglong n = v.text.toLongLong(&ok);
                if (ok)
                    binds.emplace_back(negative ? -n : n);
                else
                    binds.emplace_back(negative ? -v.text.toDouble() : v.text.toDouble());
            } else if (v.kind == Token::Ident &&
                       v.text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 &&
                       !negative) {
                binds.emplace_back(QVariant());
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
        if (binds.size() != size_t(cols.size())) r.fail();
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
        QStringList names;
        for (const QString& c : cols) names << quoted(c);
        out = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(table), names.join(QLatin1String(", ")),
                       marks.join(QLatin1String(", ")));
    } else {
        r.fail();
    }

    Write([&] {
        std::unique_ptr<Statement> stmt;
        try {
            stmt = backend_->prepare(out);
        } catch (const DbError& e) {
            if (e.number() != err::Generic) throw;
            throw DbError(err::SqlSyntax, e.description());
        }
        for (size_t i = 0; i < binds.size(); ++i) bindVariant(*stmt, int(i + 1), binds[i]);
        try {
            while (stmt->step()) {
            }
        } catch (...) {
            AfterFailure();
            throw;
        }
    });
    tables_.clear();
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sql) {
    std::unique_ptr<Recordset> rs = Dynaset(sql);
    rs->Requery();
    return rs;
}

std::unique_ptr<Recordset> Database::Dynaset(const QString& sql) {
    StatementReader r(sql);
    r.keyword("SELECT");
    r.expect(Token::Star);
    r.keyword("FROM");
    const auto infoPtr = Table(r.ident());
    const TableInfo& info = *infoPtr;
    QString where;
    std::vector<QVariant> binds;
    if (r.atKeyword("WHERE")) {
        r.keyword("WHERE");
        const int start = r.peek().pos;
        while (!r.at(Token::End) && !r.atKeyword("ORDER")) r.take();
        const auto tree = parseCriteria(sql.mid(start, r.peek().pos - start), info.columns);
        CompiledCriteria c = compileCriteria(*tree, StoreDialect());
        where = c.sql;
        binds = std::move(c.binds);
    }
    QStringList order;
    if (r.atKeyword("ORDER")) {
        r.keyword("ORDER");
        r.keyword("BY");
        for (;;) {
            const Token& t = r.take();
            QString col;
            bool integer = false;
            for (int i = 0; i < info.columns.size(); ++i)
                if (t.kind == Token::Ident &&
                    info.columns[i].compare(t.text, Qt::CaseInsensitive) == 0) {
                    col = info.columns[i];
                    integer = info.integer[size_t(i)];
                }
            if (col.isEmpty())
                throw DbError(
                    err::TooFewParameters,
                    QStringLiteral("Too few parameters. Expected 1 ('%1' is not a column of %2).")
                        .arg(t.text, info.name));
            QString item = sortKey(StoreDialect(), col, integer);
            bool descending = false;
            if (r.atKeyword("DESC")) {
                r.take();
                item += QLatin1String(" DESC");
                descending = true;
            } else if (r.atKeyword("ASC")) {
                r.take();
            }
            // Null sorts below every value, as in the file.
            if (StoreDialect() == Dialect::Postgres)
                item += descending ? QLatin1String(" NULLS LAST") : QLatin1String(" NULLS FIRST");
            order << item;
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            break;
        }
    }
    r.end();
    // Rows that sort alike come in the order they were added, as from the file's indexes;
    // a dynaset without an order has them all in that order.
    if (StoreDialect() == Dialect::Postgres || order.isEmpty()) order << quoted(kRowKey);
    return std::unique_ptr<Recordset>(
        new Recordset(*this, infoPtr, where, std::move(binds), order.join(QLatin1String(", "))));
}
}  // namespace vt
