#pragma once

// What the program asks of the engine, as values: which rows of a table in which order,
// the definitions of new tables and indexes, and rows as column/value pairs. The engine
// writes the store's statements from them and binds every value, so no layer above it
// composes a statement.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <variant>
#include <vector>

namespace vt {

// One key of an order: a column, ascending unless descending.
struct SortKey {
    QString column;
    bool descending = false;
};

// An order of rows. Its columns are looked up when a cursor opens with it.
struct SortOrder {
    std::vector<SortKey> keys;
    // Set when the text it was read from went on past the list (see parseSortOrder).
    bool trailingText = false;
};

// An order list in the engine's dialect, "Company_Name,Surname" or "Surname DESC". Text
// after the list does not make a list: the cursor refuses it (3290) when it opens, once the
// columns named before it were looked up, as the engine reads an ORDER BY. A character the
// dialect has no use for is refused (3290) here.
SortOrder parseSortOrder(const QString& text);

// Which rows: every row, or those meeting criteria in the engine's dialect ("Record_Number =
// 12", "Locked_Flag <> ''", "Surname LIKE 'Sm*'"), read against the table's columns once,
// when a cursor opens with them.
class Criteria {
  public:
    Criteria() = default;  // every row
    explicit Criteria(QString text) : text_(std::move(text)) {}
    // The rows whose whole-number column holds `value`.
    static Criteria Equals(const QString& column, qlonglong value);

    const QString& Text() const { return text_; }
    const QString& Column() const { return column_; }
    qlonglong Value() const { return value_; }

  private:
    QString text_;
    QString column_;
    qlonglong value_ = 0;
};

// A column of a new table.
enum class ColumnKind {
    Integer,   // a 32-bit whole number (INTEGER)
    Long,      // a 32-bit whole number (LONG)
    Text,      // at most `length` characters
    LongText,  // unbounded text
};
struct ColumnDefinition {
    QString name;
    ColumnKind kind = ColumnKind::Text;
    // Text: the number of characters in decimal digits, as a create form gives it; the
    // engine refuses anything else, or more than 255, with 3292 when the table is made.
    QString length;
};
struct TableDefinition {
    QString name;
    std::vector<ColumnDefinition> columns;
};
// An index over columns of a table; a primary one refuses a second row with the same key.
struct IndexDefinition {
    QString name;
    QString table;
    QStringList columns;
    bool primary = false;
};
// Column/value pairs of one row: text, a whole or real number, or Null (an invalid QVariant).
using ColumnValues = std::vector<std::pair<QString, QVariant>>;
struct RowDefinition {
    QString table;
    ColumnValues values;
};

// One step of making a new database.
using CreationStep = std::variant<TableDefinition, IndexDefinition, RowDefinition>;

// A step written as the engine's own statement text ("CREATE TABLE Records(Record_Number
// INTEGER, ...)", "CREATE INDEX ... WITH PRIMARY", "INSERT INTO ... VALUES (...)"): the words
// a database has always been made with, which Database::Execute reads back as that step.
QString statementText(const CreationStep& step);

}  // namespace vt
