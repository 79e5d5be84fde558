#pragma once

// Pieces the engine's own files share: the database connection, the statement translator,
// the cursor and the prefix query. Not for use outside src/platform.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/engine.h"

namespace vt {

// Hidden key that makes every row's identity permanent: AUTOINCREMENT never hands a
// deleted row's key to a new row, so a cursor never mistakes one row for another.
inline const QString kRowKey = QStringLiteral("Row_Key");

// An identifier as SQLite reads it whatever it holds.
inline QString quoted(const QString& ident) {
    return u'"' + QString(ident).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// Column `i` of the current result row as a field value: Null stays absent.
inline FieldValue columnValue(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}

// Binds a criteria or statement literal (text, whole number, real number or Null).
void bindVariant(sqlite3_stmt* s, int index, const QVariant& v);

// Guard that resets a cached statement when it leaves scope.
class Stmt {
  public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return s_; }
    operator sqlite3_stmt*() const { return s_; }

  private:
    sqlite3_stmt* s_;
};

}  // namespace vt
