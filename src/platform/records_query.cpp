// The typed calls of the engine: the store's statements written from the program's values.
#include "platform/records_query.h"

#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"

namespace vt {

namespace {

// The table's first row, as a cursor over the table finds it.
QString firstRowCondition(const QString& table) {
    // On an empty table min() gives Null, and a comparison with Null holds for no row, so the
    // statement finds nothing; the callers turn that into NoCurrentRecord.
    return QStringLiteral(" WHERE %1 = (SELECT min(%1) FROM %2)")
        .arg(quoted(kRowKey), quoted(table));
}

// The condition of the index of rows whose column is not empty, word for word as both
// stores' planners need it to take the index.
QString notEmptyCondition(const QString& column) {
    return quoted(column) + QStringLiteral(" <> ''");
}

// Writes a value as it stands in statement text, not as a bound value; RunOwn binds instead.
QString literalText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return QString::number(v.toLongLong());
        case QMetaType::Double:
            // Seventeen significant digits are enough for a double to read back as the same
            // number.
            return QString::number(v.toDouble(), 'g', 17);
        default:
            if (v.isNull() && v.typeId() != QMetaType::QString) return QStringLiteral("NULL");
            // A quote inside the text is doubled, so O'Brien becomes 'O''Brien'. A null QString
            // also ends up here and is written as an empty text, while an invalid QVariant was
            // turned into NULL above.
            return u'\'' + v.toString().replace(u'\'', QLatin1String("''")) + u'\'';
    }
}

// The length goes in exactly as given, checked or not, because declaredLength quotes this same
// text when it refuses a length. A Text column Surname with length "30" gives "Surname TEXT (30)".
QString columnText(const ColumnDefinition& c) {
    switch (c.kind) {
        case ColumnKind::Integer:
            return c.name + QLatin1String(" INTEGER");
        case ColumnKind::Long:
            return c.name + QLatin1String(" LONG");
        case ColumnKind::LongText:
            return c.name + QLatin1String(" LONGTEXT");
        case ColumnKind::Text:
            break;
    }
    return c.name + QLatin1String(" TEXT (") + c.length + u')';
}

// Visitor with one overload for each kind of step. Names are written bare here, unlike in the
// statements sent to the store, which quote them.
struct StepText {
    QString operator()(const TableDefinition& t) const {
        QStringList columns;
        for (const ColumnDefinition& c : t.columns) columns << columnText(c);
        return QStringLiteral("CREATE TABLE ") + t.name + u'(' + columns.join(QLatin1String(", ")) +
               u')';
    }
    QString operator()(const IndexDefinition& i) const {
        return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                   .arg(i.name, i.table, i.columns.join(QLatin1String(", "))) +
               (i.primary ? QStringLiteral(" WITH PRIMARY") : QString());
    }
    QString operator()(const RowDefinition& r) const {
        QStringList columns, values;
        // Both lists grow together, so the nth value belongs to the nth column.
        for (const auto& [column, value] : r.values) {
            columns << column;
            values << literalText(value);
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(r.table, columns.join(u','), values.join(u','));
    }
};

// A declared text length: digits only, at most 255.
int declaredLength(const ColumnDefinition& c, const TableDefinition& table) {
    // A lone number comes back as two tokens, the number and the closing End token, hence the test
    // for a size of 2. "30" passes; "30 40" has too many tokens and is refused as a syntax error.
    const std::vector<Token> t = Tokenize(c.length, err::FieldDefinition);
    bool ok = false;
    const int n = t.size() == 2 ? t[0].text.toInt(&ok) : 0;
    if (t.size() != 2 || t[0].kind != Token::Number || !ok || t[0].text.contains(u'.'))
        throw DbError(err::FieldDefinition,
                      QStringLiteral("Syntax error in statement '%1'.").arg(statementText(table)));
    // 255 itself is accepted and 256 is not. This has its own message because the text was a
    // proper number, just too large.
    if (n > 255)
        throw DbError(err::FieldDefinition,
                      QStringLiteral("The size of field '%1' is too large: text fields hold at "
                                     "most 255 characters.")
                          .arg(c.name));
    return n;
}

}  // namespace

// Reads a column, an optional ASC or DESC, then either a comma and the next key or the end of the
// list. "Surname DESC, Company_Name" gives two keys, the first descending. Column names are not
// checked here; TableDynaset looks them up.
SortOrder parseSortOrder(const QString& text) {
    const std::vector<Token> t = Tokenize(text, err::SqlSyntax);
    size_t i = 0;
    // The index stops at the last token, so a list that breaks off early reads the closing token
    // again instead of running past the vector.
    auto take = [&]() -> const Token& { return t[i < t.size() - 1 ? i++ : i]; };
    auto atWord = [&](const char* w) {
        return t[i].kind == Token::Ident &&
               t[i].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    };
    SortOrder out;
    for (;;) {
        const Token& k = take();
        // A quoted text names no column: kept with its quotes, it matches none.
        SortKey key{k.kind == Token::Text ? u'\'' + k.text + u'\'' : k.text};
        if (atWord("DESC")) {
            take();
            key.descending = true;
        } else if (atWord("ASC")) {
            take();
        }
        out.keys.push_back(std::move(key));
        if (t[i].kind == Token::Comma) {
            take();
            continue;
        }
        break;
    }
    // With "Surname Company_Name" the first word becomes a key and the second is neither ASC, DESC
    // nor a comma, so the loop ends on it and this flag is set.
    out.trailingText = t[i].kind != Token::End;
    return out;
}

// Leaves the text empty; TableDynaset looks at the text first and turns to the column only when
// there is none.
Criteria Criteria::Equals(const QString& column, qlonglong value) {
    Criteria c;
    c.column_ = column;
    c.value_ = value;
    return c;
}

QString statementText(const CreationStep& step) {
    return std::visit(StepText{}, step);
}

// Sends the step to the method for its kind. A new alternative in CreationStep does not compile
// until both this visitor and StepText handle it.
void Database::Run(const CreationStep& step) {
    struct Runner {
        Database& db;
        void operator()(const TableDefinition& t) const { db.CreateTable(t); }
        void operator()(const IndexDefinition& i) const { db.CreateIndex(i); }
        void operator()(const RowDefinition& r) const { db.InsertRow(r.table, r.values); }
    };
    std::visit(Runner{*this}, step);
}

void Database::CreateTable(const TableDefinition& table) {
    RequireOpen();
    QStringList defs;
    for (const ColumnDefinition& c : table.columns) {
        // The row key's name is reserved in whatever case it is written, since cursors address
        // rows by that column. The check comes before the statement runs, so a refused definition
        // creates nothing.
        if (c.name.compare(kRowKey, Qt::CaseInsensitive) == 0)
            throw DbError(
                err::FieldDefinition,
                QStringLiteral("Syntax error in statement '%1'.").arg(statementText(table)));
        switch (c.kind) {
            case ColumnKind::Integer:
            case ColumnKind::Long:
                defs << backend_->integerColumn(c.name);
                break;
            case ColumnKind::LongText:
                defs << backend_->textColumn(c.name, std::nullopt);
                break;
            case ColumnKind::Text:
                // An unusable length throws here, while the list is still being built and before
                // the store has seen a statement.
                defs << backend_->textColumn(c.name, declaredLength(c, table));
                break;
        }
    }
    RunOwn(backend_->createTable(table.name, defs), {});
}

// The table is looked up first so that the index uses the stored spelling of its names and the
// sort key that fits the column's type.
void Database::CreateIndex(const IndexDefinition& index) {
    const auto info = Table(index.table);
    QStringList keys;
    for (const QString& c : index.columns) {
        // A column that is not found is passed on as written and treated as not an integer; the
        // lookup itself raises no error.
        const int at = info->Find(c);
        keys << backend_->sortKey(at >= 0 ? info->columns[at] : c,
                                  at >= 0 && info->integer[size_t(at)]);
    }
    RunOwn(backend_->createIndex(index.name, index.primary, info->name, keys), {});
}

// Column names become part of the statement, quoted, while the values travel separately as binds.
// Marks and binds are filled in one loop so that their order agrees.
void Database::InsertRow(const QString& table, const ColumnValues& values) {
    const QString name = Table(table)->name;
    QStringList columns, marks;
    std::vector<QVariant> binds;
    for (const auto& [column, value] : values) {
        columns << column;
        marks << QStringLiteral("?");
        binds.push_back(value);
    }
    RunOwn(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(quoted(name), quotedList(columns), marks.join(QLatin1String(", "))),
           binds);
}

// Prepares, binds and runs one statement inside Write. The statement is owned here and not taken
// from the cache, so AfterFailure has to be called by hand as Stmt::step would do.
void Database::RunOwn(const QString& sql, const std::vector<QVariant>& binds) {
    Write([&] {
        std::unique_ptr<Statement> stmt;
        try {
            stmt = backend_->prepare(sql);
        } catch (const DbError& e) {
            // A failure to prepare that carries only the generic number is reported as a syntax
            // error with the same description; one with a more specific number passes unchanged.
            if (e.number() != err::Generic) throw;
            throw DbError(err::SqlSyntax, e.description());
        }
        // Parameters count from 1, the vector from 0.
        for (size_t i = 0; i < binds.size(); ++i) bindVariant(*stmt, int(i + 1), binds[i]);
        try {
            while (stmt->step()) {
            }
        } catch (...) {
            AfterFailure();
            throw;
        }
    });
    // Reached only when Write returned without throwing. Cursors opened earlier keep their table
    // description through their own shared pointer.
    tables_.clear();
}

// TableDynaset only builds the cursor; Requery then reads the keys and the first row.
std::unique_ptr<Recordset> Database::OpenTable(const QString& table, const Criteria& where,
                                               const SortOrder& order) {
    std::unique_ptr<Recordset> rs = TableDynaset(table, where, order);
    rs->Requery();
    return rs;
}

// Turns the criteria and the order into SQL fragments without reading a row. Criteria given as
// text are parsed against the table's columns, those given as a column and value become a single
// comparison, and with neither the condition stays empty and selects the whole table.
std::unique_ptr<Recordset> Database::TableDynaset(const QString& table, const Criteria& where,
                                                  const SortOrder& order) {
    const auto infoPtr = Table(table);
    const TableInfo& info = *infoPtr;
    CompiledCriteria condition;
    if (!where.Text().isEmpty()) {
        condition = compileCriteria(*parseCriteria(where.Text(), info.columns), *backend_);
    } else if (!where.Column().isEmpty()) {
        // Builds by hand the tree that parsing "column = value" would stand for, so both forms go
        // through compileCriteria and the number is handed over as a value, not as text.
        CriteriaNode equals;
        equals.kind = CriteriaNode::Compare;
        equals.op = QStringLiteral("=");
        const int at = info.Find(where.Column());
        if (at < 0)
            throw DbError(
                err::ItemNotFound,
                QStringLiteral("Item '%1' not found in this collection.").arg(where.Column()));
        equals.column = info.columns[at];
        equals.literal = where.Value();
        condition = compileCriteria(equals, *backend_);
    }
    QStringList keys;
    for (const SortKey& key : order.keys) {
        const int at = info.Find(key.column);
        if (at < 0)
            throw DbError(
                err::TooFewParameters,
                QStringLiteral("Too few parameters. Expected 1 ('%1' is not a column of %2).")
                    .arg(key.column, info.name));
        // The sort key is built first from the column and its type, and the direction is applied
        // to that result.
        keys << backend_->orderKey(backend_->sortKey(info.columns[at], info.integer[size_t(at)]),
                                   key.descending);
    }
    if (order.trailingText)
        throw DbError(err::SqlSyntax, QStringLiteral("Syntax error in ORDER BY clause."));
    // Rows that sort alike come in the order they were added, as from the file's indexes;
    // a dynaset without an order has them all in that order.
    if (backend_->tiesNeedRowKey() || keys.isEmpty()) keys << quoted(kRowKey);
    return std::unique_ptr<Recordset>(new Recordset(
        *this, infoPtr, condition.sql, std::move(condition.binds), keys.join(QLatin1String(", "))));
}

QString firstRowSql(const QString& table, const QStringList& columns) {
    return QStringLiteral("SELECT ") + quotedList(columns) + QStringLiteral(" FROM ") +
           quoted(table) + firstRowCondition(table);
}

// Values come back in the order of the columns asked for.
std::vector<FieldValue> Database::ReadFirstRow(const QString& table, const QStringList& columns) {
    Stmt s(*this, firstRowSql(table, columns));
    if (!s.step()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    std::vector<FieldValue> row;
    for (int i = 0; i < int(columns.size()); ++i) row.push_back(s->value(i));
    return row;
}

// Adds to the columns and reads the results in one statement, so no separate read comes between
// the old value and the new one. A Null counts as 0: adding 5 to Null gives 5.
std::vector<FieldValue> Database::AddToFirstRow(
    const QString& table, const std::vector<std::pair<QString, qlonglong>>& amounts,
    const QStringList& returning) {
    QStringList sets;
    for (const auto& [column, amount] : amounts)
        sets << QStringLiteral("%1 = COALESCE(%1, 0) + ?").arg(quoted(column));
    Stmt s(*this, QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ") +
                      sets.join(QLatin1String(", ")) + firstRowCondition(table) +
                      QStringLiteral(" RETURNING ") + quotedList(returning));
    // There is one mark for each amount, in the same order as the SET list.
    for (size_t i = 0; i < amounts.size(); ++i) s->bindInt(int(i + 1), amounts[i].second);
    if (!s.step()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    std::vector<FieldValue> row;
    for (int i = 0; i < int(returning.size()); ++i) row.push_back(s->value(i));
    // The row is copied out first, then the statement is stepped to its end, so a failure while
    // finishing is thrown from here and not lost in the guard's reset.
    while (s.step()) {
    }
    return row;
}

// Stops at the first row found. The condition comes from the same function as the one in
// CreateNotEmptyIndex, which keeps the two texts identical.
bool Database::AnyNotEmpty(const QString& table, const QString& column) {
    Stmt s(*this, QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
                      .arg(quoted(table), notEmptyCondition(column)));
    return s.step();
}

// The index holds row keys, limited to the rows that meet the condition. Calling it again is
// harmless, but an index that already has this name is kept as it is, even if it was defined
// differently.
void Database::CreateNotEmptyIndex(const QString& name, const QString& table,
                                   const QString& column) {
    RequireOpen();
    backend_->exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4")
            .arg(quoted(name), quoted(table), quoted(kRowKey), notEmptyCondition(column)));
}

bool Database::HasRowKey(const QString& table) {
    RequireOpen();
    for (const Backend::Column& c : backend_->columns(table))
        if (c.name.compare(kRowKey, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace vt
