#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine.h"

namespace vt {

class Cursor;

// A walk over a dynaset's rows in the dynaset's order that reads them from the file a
// batch at a time (one query per batch instead of one per row), for the long walks: the
// index list and the find results. Only the named columns are read.
//
// On a server, where every query is a round trip, a walk over every row reads the
// dynaset's query through one ordered cursor instead, declared in a read-only transaction
// and held past it: a few large fetches, and the rows as they all stood when the walk
// began (rows added since the dynaset opened included, rows deleted since left out).
// This connection may write while the walk goes on.
//
// What a row-by-row walk shows is kept: a row is served from its batch only while the
// file is unchanged since the batch was read, so a walk that lets the user work in
// between still shows every change. This connection's own commits are seen at once (its
// change count); other stations' commits through the file's change counter, looked at
// when a few milliseconds went by since the last look, and always after the caller said
// it let window events run (Recheck). A changed file makes the walk read the rest again
// from the row it stands on. A row another station deleted reads as DbError 3167, as the
// dynaset's own move would.
class KeysetWalk {
  public:
    // Every row of the dynaset's key set as it stands now, from its first row.
    KeysetWalk(const Recordset& rs, const QStringList& columns, int batchRows = 512);
    // Every row the dynaset OpenTable(table, where, order) would hold, in its order, without
    // opening the dynaset: for a command that reads the whole book and shows no record. On
    // a server no key set is read at all; on a file the walk reads the one the dynaset would.
    KeysetWalk(Database& db, const QString& table, const Criteria& where, const SortOrder& order,
               const QStringList& columns, int batchRows = 512);
    // Only the rows at these positions of the key set, in the order given.
    KeysetWalk(const Recordset& rs, const QStringList& columns, std::vector<int64_t> positions,
               int batchRows = 512);
    ~KeysetWalk();
    KeysetWalk(const KeysetWalk&) = delete;
    KeysetWalk& operator=(const KeysetWalk&) = delete;

    bool Eof() const { return cursor_.isEmpty() ? at_ >= keys_.size() : at_ >= batchEnd_; }
    void MoveNext();
    // Position of the current row in the dynaset's key set.
    int64_t Position() const;
    // Another station deleted the current row since the dynaset was opened.
    bool RowGone();
    // Column `i` (index into the walk's columns) of the current row; throws 3021 past
    // the end and 3167 for a deleted row.
    const FieldValue& Field(int i);
    // Null as empty, not trimmed.
    QString Text(int i) { return Field(i).value_or(QString()); }

    // Others may have changed the file since the last row (the caller let window events
    // run): the change counter is looked at before the next row is served.
    void Recheck() { recheck_ = true; }

    // How many batch queries ran (tests and benchmarks).
    int BatchesRead() const { return batches_; }
    // The walk reads through a server cursor.
    bool ThroughCursor() const { return !cursor_.isEmpty(); }

  private:
    // The dynaset a whole walk of a query stands for, with its key set read only where the
    // walk goes through it.
    static std::unique_ptr<Recordset> dynasetToWalk(Database& db, const QString& table,
                                                    const Criteria& where, const SortOrder& order);
    void load();  // reads the batch that starts at the current row
    void openCursor(const Recordset& rs);
    void fetch();  // the cursor's next rows after those read
    bool current();
    bool stale();

    Database& db_;
    std::shared_ptr<const Database::TableInfo> info_;
    std::vector<int64_t> keys_;       // the rows to walk, in order
    std::vector<int64_t> positions_;  // their positions in the key set (empty: 0, 1, 2 ...)
    QString select_;                  // the row key and the columns read
    QString sql_;                     // the batch query
    int columns_ = 0;
    size_t batchRows_;
    size_t at_ = 0;
    size_t batchStart_ = 0, batchEnd_ = 0;  // rows [start, end) are loaded
    std::vector<FieldValue> values_;        // (end - start) x columns
    std::vector<char> present_;
    uint64_t changeCount_ = 0;
    int64_t fileCounter_ = -1;
    QElapsedTimer lastLook_;
    size_t checkedAt_ = SIZE_MAX;  // the row whose freshness was last made sure of
    bool recheck_ = false;
    int batches_ = 0;
    std::shared_ptr<void> cache_;   // the store's cache, raised while the walk lives
    QString cursor_;                // the server cursor's name; empty for key batches
    bool cursorDone_ = false;       // the cursor gave its last row
    std::unique_ptr<Cursor> rows_;  // the server cursor's batches
};

// Adds rows to a table many to a statement (on a server through one bulk transfer whose
// batches go out without waiting), for a bulk load inside a whole transaction, where no
// cursor needs the new rows' keys. The rows go in in the order given, so their keys follow
// that order. Throws the engine's errors (3022, 3163, 3421) for a batch that does not fit,
// on a server by Flush at the latest.
class RowAppender {
  public:
    // `batchRows` 0: as many rows as one statement takes, up to a thousand (ten thousand
    // to a bulk transfer).
    RowAppender(Database& db, const QString& table, const QStringList& columns, int batchRows = 0);
    // Held until a batch is full; `row` has one value for each of the columns.
    void Add(const std::vector<FieldValue>& row);
    // Writes the rows still held; on a server this ends the bulk transfer, and a failure of
    // any of its rows may be thrown only here.
    void Flush();

  private:
    QString insertSql(size_t rows) const;
    void write(bool last);

    Database& db_;
    std::shared_ptr<const Database::TableInfo> info_;
    bool bulk_ = false;         // the store takes the rows in one bulk transfer a batch
    std::vector<int> columns_;  // the table's position of each given column
    size_t batchRows_;
    std::vector<FieldValue> held_;  // rows x columns
    QString fullBatchSql_;
    bool transferOpen_ = false;  // the store's bulk transfer waits for more rows
};

// Positions, in the dynaset's order, of the rows of its key set that meet `criteria`:
// one query over the table however many rows match. Throws the criteria's errors
// (3070, 3075, 3077) as FindFirst would.
std::vector<int64_t> matchingPositions(const Recordset& rs, const QString& criteria);

}  // namespace vt
