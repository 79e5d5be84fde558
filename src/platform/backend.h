#pragma once

// What the engine needs of the store that holds a database: a shared SQLite file or a
// PostgreSQL server database. Not for use outside src/platform; the rest of the program
// sees Database and Recordset only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine.h"

struct sqlite3;

namespace vt {

// One prepared statement with ?-placeholders (or ?N). Failures throw DbError.
class Statement {
  public:
    virtual ~Statement() = default;
    virtual void bindNull(int index) = 0;
    virtual void bindInt(int index, int64_t v) = 0;
    virtual void bindDouble(int index, double v) = 0;
    virtual void bindText(int index, const QByteArray& utf8) = 0;
    // Runs the statement on the first call; true while a result row is there.
    virtual bool step() = 0;
    virtual bool isNull(int column) = 0;
    virtual int64_t int64(int column) = 0;
    virtual FieldValue value(int column) = 0;
    // Ready to run again; bindings are cleared.
    virtual void reset() = 0;
};

// A whole walk's ordered cursor on a store that holdsCursors: the rows of one query as
// they stood when it was declared, a batch at a time. The next batch is asked for as soon
// as one is handed out, so the server sends it while the caller reads.
class Cursor {
  public:
    virtual ~Cursor() = default;
    // The next batch appended to `values`, row by row, every column of the query; returns
    // its rows, 0 past the last.
    virtual size_t fetch(std::vector<FieldValue>& values) = 0;
    // The last batch was handed out.
    virtual bool done() const = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The sort and comparison key of a column: text compares ignoring ASCII letter case.
    virtual QString sortKey(const QString& column, bool integer) const = 0;
    // "The row key is one of up to `count` keys", and the binding of `keys` (at most
    // `count`) to a statement made with it.
    virtual QString keysCondition(size_t count) const = 0;
    virtual void bindKeys(Statement& s, const int64_t* keys, size_t n, size_t count) const = 0;
    // Whether a text value may hold a NUL character.
    virtual bool textHoldsNul() const = 0;
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    // A statement without a result, run at once.
    virtual void exec(const QString& sql) = 0;

    // The write transaction: one station at a time may hold it, as a file's write lock.
    // A station that waits longer than the busy time gets 3260.
    virtual void beginWrite() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // In a whole transaction a failed statement may end the transaction, which the caller
    // then rolls back whole; elsewhere it leaves the transaction as it was.
    virtual void setWholeTransaction(bool) {}
    // The store itself has a transaction open (it may end one on its own after a failure).
    virtual bool inTransaction() = 0;
    // Short read transactions around batches of reads, where the store gains by them. A
    // store where each read is a round trip reads a cursor's next rows ahead inside one.
    virtual bool readsAhead() const { return false; }
    virtual void beginRead() = 0;
    virtual void endRead() = 0;
    // Rows (rows x columns values, in the columns' order) added to a table through one bulk
    // transfer inside the open whole transaction, where the store has one (appendsInBulk);
    // numbers go to whole-number columns as numbers. The transfer stays open for the next
    // rows of the same table until `last`; the rows' failures may be thrown only then.
    // Another statement before the last rows abandons the transfer, and the transaction
    // with it. Throws the engine's errors.
    virtual bool appendsInBulk() const { return false; }
    virtual void appendRows(const QString& /*table*/, const QStringList& /*columns*/,
                            const std::vector<bool>& /*integer*/,
                            const std::vector<FieldValue>& /*values*/, bool /*last*/) {}
    // Whole walks read through one ordered cursor held past its read transaction
    // (DECLARE ... WITH HOLD, FETCH, CLOSE), where each query is a round trip.
    virtual bool holdsCursors() const { return false; }
    // Declares the cursor (`declare` is its bound "DECLARE name ... CURSOR WITH HOLD FOR
    // SELECT ...") in a read-only transaction of its own, or in the one open, and fetches its
    // first `firstRows` rows, in one round trip; each later fetch takes `moreRows`. Throws
    // the engine's errors.
    virtual std::unique_ptr<Cursor> openCursor(const QByteArray& /*name*/, Statement& /*declare*/,
                                               int /*firstRows*/, int /*moreRows*/) {
        return nullptr;
    }

    // Rows this connection changed so far, and the key of the row it inserted last.
    virtual int64_t totalChanges() = 0;
    virtual int64_t lastInsertKey() = 0;
    // A number every commit by any station changes; -1 when it cannot be read.
    virtual int64_t changeCounter() = 0;
    // The change counter read just before `query` runs, in the same round trip where the
    // store can; the caller then steps `query` as usual.
    virtual int64_t changeCounterBefore(Statement& /*query*/) { return changeCounter(); }
    // The counter is read inside the store's own transactions, so an unchanged counter
    // proves that no station committed since. A file's is read from the file as it lies,
    // which a network file system may serve from its cache.
    virtual bool changeCounterIsExact() const { return false; }

    virtual QStringList tables() = 0;
    // A read without parameters that the caller makes right after the tables are read: a
    // store where each query is a round trip sends it with the tables' read and keeps its
    // rows for that statement's first run.
    virtual void readWithTables(const QString& /*sql*/) {}
    // A store that keeps the tables it read reads them again next time.
    virtual void forgetTables() {}
    // Columns of a table in table order, with declared text lengths and whole-number columns.
    struct Column {
        QString name;
        std::optional<int> length;
        bool integer = false;
    };
    virtual std::vector<Column> columns(const QString& table) = 0;

    // Criteria in the store's words, every value bound: a column compared with a value
    // (text ignoring letter case, as the engine compares), and a column matching a Jet
    // pattern (see criteria.h), with the value bound for the pattern.
    virtual QString compareCondition(const QString& column, const QString& op, bool text) const = 0;
    virtual QString likeCondition(const QString& column) const = 0;
    virtual QVariant likeValue(const QString& pattern) const = 0;
    // One key of a cursor's order (as sortKey() gives it): Null sorts below every value, as
    // in the file.
    virtual QString orderKey(const QString& key, bool descending) const = 0;
    // Whether rows alike in an order need the row key after it to come in the order they
    // were added; without one an order is always the row key.
    virtual bool tiesNeedRowKey() const = 0;

    // CREATE TABLE / CREATE INDEX text for the program's own definitions; an index's keys
    // come as sortKey() gives them.
    virtual QString createTable(const QString& table, const QStringList& definitions) = 0;
    virtual QString textColumn(const QString& column, std::optional<int> length) = 0;
    virtual QString integerColumn(const QString& column) = 0;
    virtual QString createIndex(const QString& name, bool unique, const QString& table,
                                const QStringList& keys) = 0;

    // Makes the tables and triggers that keep row versions of `table` (change_tracking.h),
    // inside the open write transaction: a change to one of `compared` moves a row's version.
    virtual void createChangeTracking(const QString& table, const QString& key,
                                      const QStringList& compared) = 0;

    // After many rows arrived at once: lets the store plan its queries for them.
    virtual void refreshStatistics() {}
    // Held while a long walk reads rows out of the file's order.
    virtual std::shared_ptr<void> holdWalkCache() { return nullptr; }
    virtual QStringList explain(const QString& sql, const std::vector<QByteArray>& binds) = 0;
    virtual void close() = 0;
    virtual sqlite3* sqliteHandle() const { return nullptr; }
};

std::unique_ptr<Backend> openSqliteBackend(const QString& path, bool creating);
std::unique_ptr<Backend> openPostgresBackend(const QString& uri);

// The server store lives in a part of its own (and its client library with it), loaded the
// first time a server location is opened; loading it, or linking it in, registers it.
using OpenServerBackend = std::unique_ptr<Backend> (*)(const QString& uri);
void registerServerBackend(OpenServerBackend open);
// The registered server store's connection to `uri`; DbError when no part offers one.
std::unique_ptr<Backend> openServerBackend(const QString& uri);

// Busy time in milliseconds, shared by every connection.
int busyTimeoutMs();

}  // namespace vt
