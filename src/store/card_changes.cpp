/*
 * Binds the generic change tracking and keyed row reads to the records table and its number
 * column, so callers deal in record numbers alone. ensureCardTracking comes first, since it makes
 * the tables and triggers behind the tokens and versions.
 */
#include "store/card_changes.h"

#include "platform/engine.h"
#include "store/record_table.h"

namespace vt {

namespace {

// Tracking and row reads share this key; with different ones, a version's number would not find
// its row.
QString numberColumn() {
    return columnName(Column::RecordNumber);
}

}  // namespace

long long ensureCardTracking(Database& db) {
    // Only a change to what a card shows moves its version: taking or giving up a lock does not.
    return ensureChangeTracking(db, kRecordsTable, numberColumn(),
                                {columnName(Column::LockedFlag)});
}

long long currentCardToken(Database& db) {
    return currentChangeToken(db);
}

std::vector<CardVersion> allCardVersions(Database& db) {
    return allRowVersions(db, kRecordsTable, numberColumn());
}

// Unlike allCardVersions, this passes no table or key: the token alone narrows the result.
std::vector<CardVersion> cardChangesSince(Database& db, long long token) {
    return rowChangesSince(db, token);
}

std::optional<CardVersion> cardVersion(Database& db, long long number) {
    return rowVersion(db, kRecordsTable, numberColumn(), number);
}

std::optional<QStringList> readRecordRow(Database& db, long long number,
                                         const QStringList& columns) {
    return readRowByKey(db, kRecordsTable, numberColumn(), number, columns);
}

void eachRecordRow(Database& db, const QStringList& columns,
                   const std::function<void(const QStringList&)>& take) {
    eachRowByKey(db, kRecordsTable, numberColumn(), columns, take);
}

}  // namespace vt
