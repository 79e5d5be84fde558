#pragma once

// Versions of the rows of one table, for clients that sync: a database-wide counter and, per
// row (named by a whole-number key column), the counter value of its last change, a
// tombstone once the row is deleted. Triggers kept by the store move them, so every writer
// moves them without knowing about them. A database tracks one table at most.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vt {

class Database;

struct RowVersion {
    long long number = 0;
    long long token = 0;  // 0: unchanged since tracking began
    bool deleted = false;
};

// Makes the tracking of `table` when it is missing, in one write transaction, and returns
// the counter: a change to any column but the `untracked` ones moves a row's version. A
// database without it works unchanged until then.
long long ensureChangeTracking(Database& db, const QString& table, const QString& key,
                               const QStringList& untracked);
long long currentChangeToken(Database& db);

// Every row with a key and its version, by key.
std::vector<RowVersion> allRowVersions(Database& db, const QString& table, const QString& key);
// Rows changed or deleted after `token`, by key.
std::vector<RowVersion> rowChangesSince(Database& db, long long token);
// One row's version; nullopt when no row has that key.
std::optional<RowVersion> rowVersion(Database& db, const QString& table, const QString& key,
                                     long long number);

// The `columns` of the row with that key (Null as empty); nullopt when it is not there.
std::optional<QStringList> readRowByKey(Database& db, const QString& table, const QString& key,
                                        long long number, const QStringList& columns);
// The `columns` of every row with a key (Null as empty), by key, in one query.
void eachRowByKey(Database& db, const QString& table, const QString& key,
                  const QStringList& columns, const std::function<void(const QStringList&)>& take);

}  // namespace vt
