#pragma once

// Change tracking of the address cards that the CardDAV server publishes: a book-wide
// counter and, per record, the counter value of its last change (a tombstone once it is
// deleted). Triggers on Records keep them, so every writer (window, command line,
// imports, Enhance Data, another server) moves them without knowing about them.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/change_tracking.h"

namespace vt {

class Database;

// Creates the tables and triggers when they are missing, in one write transaction, and
// returns the book's counter. A database without them works unchanged until then.
long long ensureCardTracking(Database& db);

long long currentCardToken(Database& db);

using CardVersion = RowVersion;

// Every stored record with its version, by number.
std::vector<CardVersion> allCardVersions(Database& db);
// Records changed or deleted after `token`, by number.
std::vector<CardVersion> cardChangesSince(Database& db, long long token);
// One record's version; nullopt when no such record is stored.
std::optional<CardVersion> cardVersion(Database& db, long long number);

// The row of one record, `columns` in order (Null as empty); nullopt when it is not there.
std::optional<QStringList> readRecordRow(Database& db, long long number,
                                         const QStringList& columns);

// Every stored record's row, `columns` in order (Null as empty), by number, in one query.
void eachRecordRow(Database& db, const QStringList& columns,
                   const std::function<void(const QStringList&)>& take);

}  // namespace vt
