#pragma once

#include <QString>

#include "platform/db_error.h"

namespace vt {

// The program's error for an SQLite result code (extended codes understood) and the
// connection's message. `file` names the database in "not a database" messages; `context`
// goes before the message of an error with no number of its own.
// The program's error of a number every store reports alike, with its standard text;
// `field` names the column for 3163 and 3421.
DbError engineError(int number, const QString& field = {});

DbError mapSqliteError(int rc, const QString& message, const QString& file,
                       const QString& context = {});

}  // namespace vt
