#pragma once

// What tells one address book from another: a random identifier made once per database and
// kept in a table of the program's own. Whatever the program hands out about its records
// to other programs (a card's UID) is derived from it, so that two offices' books never
// share such names and one book keeps them from one time to the next.

#include <QString>
#include <QUuid>

namespace vt {

class Database;

inline const QString kBookTable = QStringLiteral("Vantrope_Book");

// The book's identifier. A database made before the table existed gets the table and its
// row here, both in the one transaction that first needs them. A database that cannot be
// written (a read-only server account) and holds none yet gets, without a word, a
// name-based identifier of its location: stable while the book stays where it is.
QUuid bookIdentifier(Database& db);

}  // namespace vt
