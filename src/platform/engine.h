#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/records_query.h"

namespace vt {

// A column value: absent is Null. Everything travels as text; the file's column types
// turn numbers back into numbers.
using FieldValue = std::optional<QString>;

class Recordset;
class KeysetWalk;
class RowAppender;
class Backend;
class Statement;
class Stmt;
class EngineAccess;
std::vector<int64_t> matchingPositions(const Recordset& rs, const QString& criteria);

// One open database shared with other stations: a file in a folder, or a server database
// named by a postgresql:// location. Its transactions are the workspace's: BeginTrans ...
// CommitTrans / Rollback.
class Database {
  public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database shared and read-write; never creates one.
    static std::unique_ptr<Database> Open(const QString& path);
    // The same, for a caller whose next read is ReadFirstRow(next.table, next.columns): a
    // server sends it in the round trip that reads the tables.
    struct FirstRow {
        QString table;
        QStringList columns;
    };
    static std::unique_ptr<Database> Open(const QString& path, const FirstRow& next);
    // Creates a new file holding what `statements` make, all run in one transaction, and
    // opens it. The file appears under `path` only when complete; fails with 3204 when one
    // is there (also when another station's creation got there first), and leaves nothing
    // behind on any failure. The locale and version arguments have no meaning here.
    static std::unique_ptr<Database> Create(const QString& path, const QString& locale = {},
                                            int version = 0, const QStringList& statements = {});
    // The same, the new database made by `steps` in order.
    static std::unique_ptr<Database> Create(const QString& path, const QString& locale, int version,
                                            const std::vector<CreationStep>& steps);

    void Close();
    bool IsOpen() const { return backend_ != nullptr; }
    const QString& Path() const { return path_; }

    // Runs a CREATE TABLE / CREATE INDEX / INSERT statement in the engine's own words (as
    // statementText writes a creation step): the step it reads.
    void Execute(const QString& sql);
    // One step of making a database, inside the open transaction or a short one of its own.
    void Run(const CreationStep& step);
    void CreateTable(const TableDefinition& table);
    void CreateIndex(const IndexDefinition& index);
    void InsertRow(const QString& table, const ColumnValues& values);

    // "SELECT * FROM table [WHERE criteria] [ORDER BY col [, col]...]" as a dynaset.
    std::unique_ptr<Recordset> OpenRecordset(const QString& sql);
    // A dynaset over `table` for a job that shows no stored row (an add): it holds only the
    // rows this connection adds through it, so neither its opening, its requeries nor its
    // finds ask the store anything.
    std::unique_ptr<Recordset> OpenEmptyRecordset(const QString& table);
    // The rows of a table that meet `where`, in `order` (rows alike in it in the order they
    // were added), as a dynaset.
    std::unique_ptr<Recordset> OpenTable(const QString& table, const Criteria& where = {},
                                         const SortOrder& order = {});

    // The named columns of a table's first row, as a cursor over the table finds it, in one
    // read; 3021 when the table has no row.
    std::vector<FieldValue> ReadFirstRow(const QString& table, const QStringList& columns);
    // Adds each amount to its whole-number column of the table's first row (Null counting as
    // 0) in one statement, and gives `returning` as they are after it; 3021 when there is no
    // row. Counters that stations move at once never lose a step this way.
    std::vector<FieldValue> AddToFirstRow(const QString& table,
                                          const std::vector<std::pair<QString, qlonglong>>& amounts,
                                          const QStringList& returning);
    // Whether any row's `column` holds text that is not empty: one look, through the index
    // CreateNotEmptyIndex makes where the table has it.
    bool AnyNotEmpty(const QString& table, const QString& column);
    // Makes, when missing, the index of the rows whose `column` is not empty, so that
    // AnyNotEmpty does not read a whole table where few rows qualify.
    void CreateNotEmptyIndex(const QString& name, const QString& table, const QString& column);
    // Whether a table carries the engine's row key, as every table the engine made does.
    bool HasRowKey(const QString& table);

    void BeginTrans();
    // A transaction that lands whole or not at all: after any failure inside it the caller
    // rolls it back, so its statements need no way back one by one (a large copy).
    void BeginWholeTrans();
    void CommitTrans();
    void Rollback();
    // Ends a transaction that is still open, ignoring a failure: for paths that are already
    // reporting the error that ended their work.
    void RollbackQuietly() noexcept;
    bool InTransaction() const { return inTransaction_; }
    // After a bulk load (a copy): lets the store plan its queries for the new rows. A
    // store that does not need it ignores it.
    void RefreshStatistics();

    // Columns of a table in table order (the hidden row key left out).
    QStringList Columns(const QString& table);
    // Declared TEXT (n) length of a column, or nullopt for an unbounded or numeric one.
    std::optional<int> DeclaredLength(const QString& table, const QString& column);
    bool IsIntegerColumn(const QString& table, const QString& column);
    QStringList Tables();
    // Whether a table is there now, also when another station made it since the tables were
    // last read.
    bool HasTable(const QString& name);

    // Engine internals used by Recordset and the write helpers.
    struct TableInfo {
        QString name;
        QStringList columns;
        std::vector<std::optional<int>> lengths;
        std::vector<bool> integer;
        QHash<QString, int> index;  // column name (as stored and lower-cased) to position
        QString readSql;            // one row by its key
        int Find(const QString& column) const {
            auto it = index.constFind(column);
            if (it == index.constEnd()) it = index.constFind(column.toLower());
            return it == index.constEnd() ? -1 : *it;
        }
    };
    std::shared_ptr<const TableInfo> Table(const QString& name);
    // Whether a text value may hold a NUL character (a server's text cannot).
    bool TextHoldsNul() const;
    // After a failed statement: the store may have ended the transaction on its own, and
    // callers must not go on writing as if it were still open.
    void AfterFailure() noexcept;
    // Runs fn inside the open transaction, or inside a short one of its own.
    template <class Fn>
    void Write(Fn&& fn);

    static void SetBusyTimeout(int ms);

    // A walk that does not let the user work in between may read inside short read
    // transactions (see ReadScope); these keep count of the open scopes.
    void EnterReadScope() { ++readScopes_; }
    void LeaveReadScope();
    // Called before every read: inside a scope, starts or renews the read transaction.
    void BeforeRead();
    // A read transaction of a scope is open; its number changes with every new one.
    bool InReadTransaction() const { return readTxn_; }
    uint64_t ReadTransactionSerial() const { return readSerial_; }

    // Counts changes this connection committed; lets cursors know their rows may differ.
    uint64_t ChangeCount() const { return changeCount_; }
    // Numbers this connection's write transactions, from 1; 0 while none is open.
    uint64_t TransactionSerial() const { return inTransaction_ ? transactionSerial_ : 0; }

  private:
    // The store and its statements are the engine's own: its cursors and walks reach them
    // through its internal header (engine_internal.h).
    friend class Recordset;
    friend class KeysetWalk;
    friend class RowAppender;
    friend class EngineAccess;
    friend Statement* prepareCached(Database& db, const QString& sql);

    Database(std::unique_ptr<Backend> backend, QString path);
    template <class Build>
    static std::unique_ptr<Database> CreateWith(const QString& path, const Build& build);
    // Runs one of the engine's own statements of a creation step, values bound in order.
    void RunOwn(const QString& sql, const std::vector<QVariant>& binds);
    // The dynaset of `sql` with its key set not yet read (OpenRecordset reads it).
    std::unique_ptr<Recordset> Dynaset(const QString& sql);
    // The same for a table, criteria and order (OpenTable reads its key set).
    std::unique_ptr<Recordset> TableDynaset(const QString& table, const Criteria& where,
                                            const SortOrder& order);
    void BeginImmediate();
    void RequireOpen() const;

    std::unique_ptr<Backend> backend_;
    QString path_;
    bool inTransaction_ = false;
    uint64_t changeCount_ = 0;
    uint64_t transactionSerial_ = 0;
    int readScopes_ = 0;
    bool readTxn_ = false;
    int readsInTxn_ = 0;
    uint64_t readSerial_ = 0;
    void EndReadTxn();
    std::vector<std::shared_ptr<const TableInfo>> tables_;
    std::unordered_map<QString, std::unique_ptr<Statement>> statements_;
};

// A dynaset over one table: the set and order of rows are fixed when it is opened or
// requeried; every move reads the row as it is in the file now.
class Recordset {
  public:
    ~Recordset();

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    bool Bof() const { return pos_ < 0 || keys_.empty(); }
    bool Eof() const { return pos_ >= int64_t(keys_.size()) || keys_.empty(); }

    void FindFirst(const QString& criteria);
    void FindNext(const QString& criteria);
    void FindLast(const QString& criteria);
    void FindPrevious(const QString& criteria);
    bool NoMatch() const { return noMatch_; }

    FieldValue Field(const QString& column) const;
    // Text of a field: Null as empty (not trimmed).
    QString Text(const QString& column) const { return Field(column).value_or(QString()); }
    void SetField(const QString& column, const FieldValue& value);

    void Edit();
    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    bool Editing() const { return mode_ != Mode::None; }

    void Requery();
    std::unique_ptr<Recordset> Clone() const;

    int64_t RecordCount() const { return int64_t(keys_.size()); }
    int64_t AbsolutePosition() const { return pos_; }
    const QStringList& Columns() const { return info_->columns; }
    const QString& TableName() const { return info_->name; }

    // Reads the current row again from the file.
    void Refresh();

  private:
    friend class Database;
    // The batched reads over the key set (bulk_read.h), which live with the cursor.
    friend class KeysetWalk;
    friend std::vector<int64_t> matchingPositions(const Recordset& rs, const QString& criteria);
    Recordset(Database& db, std::shared_ptr<const Database::TableInfo> info, QString where,
              std::vector<QVariant> binds, QString orderBy);
    void Load();
    bool ReadRow(int64_t key, std::vector<FieldValue>& into) const;
    // The row at a position, from rows read ahead with it where the store reads ahead.
    bool ReadRowAt(int64_t pos, std::vector<FieldValue>& into);
    void Seek(int64_t newPos);
    int ColumnIndex(const QString& column) const;
    void Find(const QString& criteria, int64_t from, int step);
    // Row keys of the dynaset's rows that meet `criteria`, in key order: one query.
    std::vector<int64_t> MatchingKeys(const QString& criteria) const;
    void RequireCurrent() const;
    // When a row was read: inside which write transaction of this connection, and after how
    // many row changes of this connection.
    struct ReadStamp {
        uint64_t transaction = 0;
        int64_t changes = -1;
        bool operator==(const ReadStamp&) const = default;
    };
    ReadStamp StampNow() const;
    bool StillAsRead(const ReadStamp& stamp) const;

    enum class Mode { None, Edit, AddNew };

    Database& db_;
    std::shared_ptr<const Database::TableInfo> info_;
    QString where_;
    std::vector<QVariant> binds_;
    QString orderBy_;
    std::vector<int64_t> keys_;
    int64_t pos_ = -1;
    bool currentDeleted_ = false;  // this cursor deleted the current row
    bool rowGone_ = false;         // another station deleted it
    bool noMatch_ = false;
    bool noStoredRows_ = false;  // OpenEmptyRecordset
    std::vector<FieldValue> row_;
    ReadStamp rowRead_, snapshotRead_;
    Mode mode_ = Mode::None;
    std::vector<FieldValue> buffer_, snapshot_;
    std::vector<bool> dirty_;
    QHash<QByteArray, QString> updateSql_;
    QHash<QByteArray, QString> insertSql_;
    // Rows read ahead inside one read transaction (keys asked for; rows found).
    uint64_t aheadSerial_ = 0;
    std::unordered_map<int64_t, std::vector<FieldValue>> ahead_;
    std::vector<int64_t> aheadAsked_;
    int64_t lastPos_ = -1;
    // What the key set was read after: the store's change counter (-1 unknown), this
    // connection's changed rows and its commits. While all three stand, a requery would
    // read the same keys.
    struct KeysStamp {
        int64_t counter = -1;
        int64_t changes = -1;
        uint64_t commits = 0;
    };
    KeysStamp keysRead_;
    bool KeysStillAsRead() const;
};

// Rows read while a ReadScope is open come from one short read transaction per batch of
// rows instead of one per row. While it is open no other station can commit (its commit
// waits for the batch's shared lock), so every row is still exactly as it is in the file;
// the transaction ends after a batch, at every write, and when the scope closes. Open a
// scope only around loops that do not let window events run.
class ReadScope {
  public:
    explicit ReadScope(Database& db) : db_(db) { db_.EnterReadScope(); }
    ~ReadScope() { db_.LeaveReadScope(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    Database& db_;
};

template <class Fn>
void Database::Write(Fn&& fn) {
    if (inTransaction_) {
        fn();
        return;
    }
    BeginImmediate();
    try {
        fn();
        CommitTrans();
    } catch (...) {
        if (inTransaction_) Rollback();
        throw;
    }
}

}  // namespace vt
