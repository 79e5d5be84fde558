/*
 * Keeps row versions for a table and reads them back, so that a caller can learn which rows
 * changed and fetch just those. A token from ensureChangeTracking or currentChangeToken goes into
 * rowChangesSince, and the numbers that come back go into readRowByKey. The shared state lies in
 * the database: one table holds the current token, the other a token and a deleted mark by record
 * number. The version queries read these tables without looking whether they exist, so
 * ensureChangeTracking comes first on a new database.
 */
#include "platform/change_tracking.h"

#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"
#include "platform/prepared.h"

namespace vt {

namespace {

bool trackingThere(Database& db) {
    return db.HasTable(QStringLiteral("vantrope_card_sync")) &&
           db.HasTable(QStringLiteral("vantrope_card_versions"));
}

// Relies on the column order number, token, deleted, which each query passed here must keep. A
// Null token, from a row without a version entry, reads as 0.
RowVersion versionOf(Statement& s) {
    RowVersion v;
    v.number = s.int64(0);
    v.token = s.isNull(1) ? 0 : s.int64(1);
    v.deleted = !s.isNull(2) && s.int64(2) != 0;
    return v;
}

}  // namespace

long long ensureChangeTracking(Database& db, const QString& table, const QString& key,
                               const QStringList& untracked) {
    if (!trackingThere(db)) {
        Backend& store = EngineAccess::store(db);
        db.Write([&] {
            // Under the write lock: another server may have made them a moment ago.
            if (trackingThere(db)) return;
            // A change to an untracked column alone leaves the row's version where it was.
            QStringList compared;
            for (const QString& c : db.Columns(table))
                if (!untracked.contains(c, Qt::CaseInsensitive)) compared << c;
            store.createChangeTracking(table, key, compared);
        });
        // A store that keeps its table list would otherwise go on answering from the one read
        // before the tables were made.
        store.forgetTables();
    }
    return currentChangeToken(db);
}

long long currentChangeToken(Database& db) {
    Stmt q(db, QStringLiteral("SELECT token FROM vantrope_card_sync"));
    return q.step() ? q->int64(0) : 0;
}

std::vector<RowVersion> allRowVersions(Database& db, const QString& table, const QString& key) {
    // The left join keeps rows that have no version entry: record 7 without one comes out as
    // number 7, token 0, not deleted.
    Stmt q(db, QStringLiteral("SELECT r.%2, v.token, 0 FROM %1 r LEFT JOIN "
                              "vantrope_card_versions v ON v.record_number = r.%2 WHERE r.%2 IS "
                              "NOT NULL ORDER BY r.%2")
                   .arg(quoted(table), quoted(key)));
    std::vector<RowVersion> out;
    while (q.step()) out.push_back(versionOf(*q));
    return out;
}

// The bound is exclusive: with token 12, a row at 12 is left out and one at 13 is returned. Only
// the versions table is read, so a deleted row can still be reported.
std::vector<RowVersion> rowChangesSince(Database& db, long long token) {
    // A boolean on a server, a number in a file: read both as a number.
    Stmt q(db, QStringLiteral("SELECT v.record_number, v.token, CASE WHEN v.deleted THEN 1 ELSE "
                              "0 END FROM vantrope_card_versions v WHERE v.token > ? ORDER BY "
                              "v.record_number"));
    q->bindInt(1, token);
    std::vector<RowVersion> out;
    while (q.step()) out.push_back(versionOf(*q));
    return out;
}

std::optional<RowVersion> rowVersion(Database& db, const QString& table, const QString& key,
                                     long long number) {
    Stmt q(db, QStringLiteral("SELECT r.%2, v.token, 0 FROM %1 r LEFT JOIN "
                              "vantrope_card_versions v ON v.record_number = r.%2 WHERE r.%2 = ?")
                   .arg(quoted(table), quoted(key)));
    q->bindInt(1, number);
    // A row gone from the table gives no value, not a version marked deleted.
    if (!q.step()) return std::nullopt;
    return versionOf(*q);
}

std::optional<QStringList> readRowByKey(Database& db, const QString& table, const QString& key,
                                        long long number, const QStringList& columns) {
    Stmt q(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                   .arg(quotedList(columns), quoted(table), quoted(key)));
    q->bindInt(1, number);
    if (!q.step()) return std::nullopt;
    QStringList out;
    for (int i = 0; i < int(columns.size()); ++i) out << q->value(i).value_or(QString());
    return out;
}

// The same list is refilled for each row, and the query is still open while `take` runs; a
// callback that keeps a row must copy it.
void eachRowByKey(Database& db, const QString& table, const QString& key,
                  const QStringList& columns, const std::function<void(const QStringList&)>& take) {
    Stmt q(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NOT NULL ORDER BY %3")
                   .arg(quotedList(columns), quoted(table), quoted(key)));
    QStringList row;
    while (q.step()) {
        row.clear();
        for (int i = 0; i < int(columns.size()); ++i) row << q->value(i).value_or(QString());
        take(row);
    }
}

}  // namespace vt
