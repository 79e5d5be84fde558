#pragma once

// Pieces the engine's own files share: the database connection, the statement translator,
// the cursor and the prefix query. Not for use outside src/platform.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/prepared.h"

struct sqlite3;

namespace vt {

// The store behind a database, for the engine's own files and for tests that look inside.
class EngineAccess {
  public:
    static Backend& store(const Database& db) { return *db.backend_; }
    // The SQLite connection of a database in a file; null on a server.
    static sqlite3* sqliteHandle(const Database& db) {
        return db.IsOpen() ? db.backend_->sqliteHandle() : nullptr;
    }
};

// Hidden key that makes every row's identity permanent: it is never handed to a new row
// after its row is deleted, so a cursor never mistakes one row for another.
inline const QString kRowKey = QStringLiteral("Row_Key");

// An identifier as the store reads it whatever it holds.
inline QString quoted(const QString& ident) {
    return u'"' + QString(ident).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// Identifiers as a list: "a", "b".
inline QString quotedList(const QStringList& names) {
    QStringList out;
    for (const QString& n : names) out << quoted(n);
    return out.join(QLatin1String(", "));
}

// Binds a criteria or statement literal (text, whole number, real number or Null).
void bindVariant(Statement& s, int index, const QVariant& v);

// The statement Database::ReadFirstRow runs (records_query.cpp).
QString firstRowSql(const QString& table, const QStringList& columns);

}  // namespace vt
