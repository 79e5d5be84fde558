// A database in a shared SQLite file.
#include <sqlite3.h>

#include <QFile>
#include <algorithm>
#include <atomic>

#include "platform/backend.h"
#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine_internal.h"
#include "platform/error_map.h"

namespace vt {

namespace {

// Waits for a lock another station holds. SQLite's own wait sleeps up to 100 ms between
// tries, so a station that commits and begins again at once (an import) would keep the
// lock from a waiting station for good; tries every few milliseconds catch its short gaps.
int busyWait(void*, int tries) {
    // The sleeps grow 1, 2, 3 ... 10 ms and then stay at 10, so a short gap is caught early and a
    // long wait does not spin.
    constexpr int kLongestStepMs = 10;
    const int step = std::min(tries + 1, kLongestStepMs);
    // The time already slept is worked out from the number of tries, so no state is kept between
    // calls. After 3 tries it is 3 * 4 / 2 = 6 ms (1 + 2 + 3); after 12 it is 55 + 2 * 10 = 75 ms.
    // The lock time of the tries themselves is not counted.
    const long long waited =
        tries < kLongestStepMs
            ? static_cast<long long>(tries) * (tries + 1) / 2
            : 55LL + static_cast<long long>(tries - kLongestStepMs) * kLongestStepMs;
    // Returning 0 ends the wait, and the call that met the lock then fails with a busy code. The
    // check includes the coming sleep, so the sum of sleeps stays within the limit.
    if (waited + step > busyTimeoutMs()) return 0;
    sqlite3_sleep(step);
    return 1;
}

// jet_like(value, pattern): the engine's LIKE. The compiled pattern is kept with the
// statement so a scan compiles it once.
void jetLikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null on either side gives null, not false, so NOT around the condition does not let null
    // rows through either.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Slot 1 belongs to the pattern argument. SQLite keeps its data while that argument is
    // constant in the statement, as a bound marker is, and drops it otherwise, in which case the
    // pattern is compiled again.
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        // The text must be fetched before its byte count: fetching may convert the value, and the
        // count is that of the converted form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        pattern = new JetPattern(QString::fromUtf8(p, sqlite3_value_bytes(argv[1])));
        sqlite3_set_auxdata(ctx, 1, pattern, [](void* d) { delete static_cast<JetPattern*>(d); });
        // SQLite owns the pattern from the call above and may delete it at once when memory is
        // short, so the pointer is read back and not used from before.
        pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    sqlite3_result_int(ctx, pattern->matches(QString::fromUtf8(v, sqlite3_value_bytes(argv[0]))));
}

class SqliteBackend;

// Owns the prepared statement and finalizes it. The backend is held by reference because step()
// reports errors through it, so the backend must still exist whenever a statement is stepped.
// Markers are numbered from 1, result columns from 0.
class SqliteStatement final : public Statement {
  public:
    SqliteStatement(SqliteBackend& owner, sqlite3_stmt* s) : owner_(owner), s_(s) {}
    ~SqliteStatement() override { sqlite3_finalize(s_); }
    void bindNull(int i) override { sqlite3_bind_null(s_, i); }
    void bindInt(int i, int64_t v) override { sqlite3_bind_int64(s_, i, v); }
    void bindDouble(int i, double v) override { sqlite3_bind_double(s_, i, v); }
    void bindText(int i, const QByteArray& b) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's array may go before the
        // statement is stepped.
        sqlite3_bind_text(s_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    bool step() override;
    bool isNull(int c) override { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    int64_t int64(int c) override { return sqlite3_column_int64(s_, c); }
    // Hands out any non-null value as text; SQLite turns a stored 12 into "12". The type is asked
    // first because it is no longer defined after such a conversion, and the byte count comes
    // after the text for the same reason as in jetLikeFunction.
    FieldValue value(int c) override {
        if (sqlite3_column_type(s_, c) == SQLITE_NULL) return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return QString::fromUtf8(text, sqlite3_column_bytes(s_, c));
    }
    void reset() override {
        // The code returned here would repeat an error of the last step, which step() has already
        // thrown.
        sqlite3_reset(s_);
        // A reset alone keeps the old bindings. Clearing them makes a marker that is not bound
        // again null instead of a value left from the last run.
        sqlite3_clear_bindings(s_);
    }

  private:
    SqliteBackend& owner_;
    sqlite3_stmt* s_;
};

// The n of a declared type "TEXT(n)" (any letter case, spaces before the bracket), or
// none. Read by hand: a pattern would be compiled at every start of the program.
std::optional<int> declaredTextLength(const QString& type) {
    // A LONGTEXT column does not begin with TEXT and so has no length.
    if (!type.startsWith(QLatin1String("TEXT"), Qt::CaseInsensitive)) return std::nullopt;
    qsizetype i = 4;
    while (i < type.size() && type[i].isSpace()) ++i;
    if (i >= type.size() || type[i] != u'(') return std::nullopt;
    const qsizetype first = ++i;
    while (i < type.size() && type[i] >= u'0' && type[i] <= u'9') ++i;
    // At least one digit and a bracket straight after the digits are required: "text (40)" gives
    // 40, while "TEXT()" and "TEXT(40 )" give none.
    if (i == first || i >= type.size() || type[i] != u')') return std::nullopt;
    return type.mid(first, i - first).toInt();
}

int64_t cacheKiB(int64_t setting, int64_t pageSize) {
    return setting < 0 ? -setting : setting * pageSize / 1024;
}

// Owns the connection. db_ is null after close(), and prepare() and exec() check for that before
// they touch it. SQL text is built here with names quoted, and values go in through markers.
class SqliteBackend final : public Backend {
  public:
    SqliteBackend(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    ~SqliteBackend() override { close(); }

    // The message is that of the connection's latest failed call, so nothing else may run on the
    // connection between the failure and this call.
    [[noreturn]] void fail(int rc) {
        const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        throw mapSqliteError(rc, msg, path_, {});
    }

    void configure() {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_handler(db_, busyWait, nullptr);
        // The rollback journal works on network file systems, WAL does not.
        exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
        exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // SQLITE_DETERMINISTIC promises that equal arguments give equal results, so
        // jetLikeFunction must not come to depend on outside state.
        sqlite3_create_function_v2(db_, "jet_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   jetLikeFunction, nullptr, nullptr, nullptr);
    }

    // No collation is added: a column made by textColumn() carries NOCASE in its own declaration.
    QString sortKey(const QString& column, bool) const override { return quoted(column); }
    QString keysCondition(size_t count) const override {
        QString marks;
        marks.reserve(qsizetype(count) * 2);
        // A count of 3 gives "?,?,?". The reserve above allows two characters a key, one more than
        // is needed.
        for (size_t i = 0; i < count; ++i) marks += i ? QLatin1String(",?") : QLatin1String("?");
        return QStringLiteral("%1 IN (%2)").arg(quoted(kRowKey), marks);
    }
    // The markers beyond the n given keys are bound to null, which equals no key. One statement
    // prepared for 50 keys thus also serves a last batch of 7. n must not exceed count, or the
    // surplus keys are left out.
    void bindKeys(Statement& s, const int64_t* keys, size_t n, size_t count) const override {
        for (size_t i = 0; i < count; ++i) {
            if (i < n)
                s.bindInt(int(i + 1), keys[i]);
            else
                s.bindNull(int(i + 1));
        }
    }
    // Text is bound and read with its byte count, so a NUL character inside does not end it.
    bool textHoldsNul() const override { return true; }

    std::unique_ptr<Statement> prepare(const QString& sql) override {
        requireOpen();
        sqlite3_stmt* stmt = nullptr;
        const QByteArray b = sql.toUtf8();
        // The persistent flag tells SQLite that the statement will be kept and used again. Only
        // the first statement of the text is compiled, since the tail is not asked for.
        const int rc = sqlite3_prepare_v3(db_, b.constData(), int(b.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(rc);
        }
        return std::make_unique<SqliteStatement>(*this, stmt);
    }

    // Runs all statements of a text separated by semicolons, which createChangeTracking() relies
    // on. Result rows are ignored.
    void exec(const QString& sql) override {
        requireOpen();
        char* msg = nullptr;
        const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &msg);
        // The copy of the message is not needed because fail() reads the text from the connection;
        // it must be freed on success and failure alike.
        sqlite3_free(msg);
        if (rc != SQLITE_OK) fail(rc);
    }

    // IMMEDIATE takes the write lock at the start, where busyWait can wait for it. A plain BEGIN
    // would ask for it at the first write, when a read lock is already held and SQLite may refuse
    // without waiting.
    void beginWrite() override { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override {
        // SQLite ends a transaction by itself after some errors, such as a full disk, and a
        // ROLLBACK would then fail and hide the first error.
        if (inTransaction()) exec(QStringLiteral("ROLLBACK"));
    }
    bool inTransaction() override { return db_ && !sqlite3_get_autocommit(db_); }
    // A plain BEGIN takes no lock yet; the first read does, and the file then stays unchanged for
    // this reader until endRead().
    void beginRead() override { exec(QStringLiteral("BEGIN")); }
    void endRead() override {
        if (inTransaction()) exec(QStringLiteral("COMMIT"));
    }

    // Counts since the connection was opened and includes rows written by triggers, so a tracked
    // table adds more than its own rows.
    int64_t totalChanges() override { return sqlite3_total_changes64(db_); }
    // Rows inserted by the tracking triggers do not disturb this: SQLite restores the value when a
    // trigger ends.
    int64_t lastInsertKey() override { return sqlite3_last_insert_rowid(db_); }

    // The file change counter of the database header (bytes 24..27), which every commit
    // changes in the rollback-journal mode the program uses. It is read through the
    // connection's own file handle without taking a lock: a commit in flight shows at the
    // next look, and a reading that fails counts as a change. This costs one small read,
    // where a data-version query would take and drop the file's shared lock.
    int64_t changeCounter() override {
        sqlite3_file* file = nullptr;
        // -1 cannot be a real counter, as the four bytes below give 0 or more. A file shorter than
        // 28 bytes ends in -1 too, since SQLite reports a short read as an error.
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            !file || !file->pMethods)
            return -1;
        unsigned char b[4] = {};
        if (file->pMethods->xRead(file, b, 4, 24) != SQLITE_OK) return -1;
        // The highest byte comes first: 0, 0, 1, 2 gives 258. Widening before the shift keeps a
        // first byte of 128 or more from turning the result negative.
        return (int64_t(b[0]) << 24) | (int64_t(b[1]) << 16) | (int64_t(b[2]) << 8) | int64_t(b[3]);
    }

    QStringList tables() override {
        QStringList out;
        // The name filter drops SQLite's own tables, such as the sqlite_sequence that
        // AUTOINCREMENT brings. The tables of createChangeTracking() are not filtered out.
        auto s = prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
            "ORDER BY rowid"));
        while (s->step()) out << *s->value(0);
        return out;
    }

    std::vector<Column> columns(const QString& table) override {
        std::vector<Column> out;
        // Field 1 of a table_info row is the name and field 2 the declared type. A table that does
        // not exist gives no rows, hence an empty list and no error.
        auto s = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
        while (s->step()) {
            Column c;
            c.name = *s->value(1);
            const QString type = s->value(2).value_or(QString());
            c.length = declaredTextLength(type);
            c.integer = type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            out.push_back(c);
        }
        return out;
    }

    // AUTOINCREMENT keeps the key of a deleted row from being given to a new one. defs must hold
    // at least one column, or the comma before the bracket is a syntax error.
    QString createTable(const QString& table, const QStringList& defs) override {
        return QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY AUTOINCREMENT, %3)")
            .arg(quoted(table), quoted(kRowKey), defs.join(QLatin1String(", ")));
    }
    QString textColumn(const QString& col, std::optional<int> length) override {
        if (!length) return quoted(col) + QLatin1String(" LONGTEXT COLLATE NOCASE");
        // SQLite does not enforce the number in TEXT(n), so the check does; the number is still
        // declared because columns() reads it back. A null passes the check.
        return QStringLiteral("%1 TEXT(%2) COLLATE NOCASE CONSTRAINT %3 CHECK (length(%1) <= %2)")
            .arg(quoted(col))
            .arg(*length)
            .arg(quoted(QLatin1String("len:") + col));
    }
    QString integerColumn(const QString& col) override {
        // INTEGER alone is just a preference in SQLite, and a column would still take 'abc' or
        // 1.5. The type check refuses both.
        return QStringLiteral("%1 INTEGER CONSTRAINT %2 CHECK (typeof(%1) IN ('integer', 'null'))")
            .arg(quoted(col), quoted(QLatin1String("int:") + col));
    }
    QString createIndex(const QString& name, bool unique, const QString& table,
                        const QStringList& keys) override {
        // The keys go in as they are, so they must already be quoted, as sortKey() returns them. A
        // unique index still admits several rows with null, which SQLite treats as different.
        return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(name), quoted(table),
                 keys.join(QLatin1String(", ")));
    }

    std::shared_ptr<void> holdWalkCache() override;

    // op goes into the SQL unchanged and must be an operator, not text from a user. The collation
    // on the marker governs the whole comparison, even for a column declared without NOCASE.
    QString compareCondition(const QString& column, const QString& op, bool text) const override {
        // NOCASE folds ASCII letters, as the engine's comparisons do.
        return QStringLiteral("(%1 %2 ?%3)")
            .arg(quoted(column), op, text ? QStringLiteral(" COLLATE NOCASE") : QString());
    }
    QString likeCondition(const QString& column) const override {
        return QStringLiteral("jet_like(%1, ?)").arg(quoted(column));
    }
    QVariant likeValue(const QString& pattern) const override { return pattern; }
    QString orderKey(const QString& key, bool descending) const override {
        // Null sorts first ascending and last descending here already.
        return descending ? key + QLatin1String(" DESC") : key;
    }
    // Rows alike come in the order of the row key, from the file's indexes.
    bool tiesNeedRowKey() const override { return false; }
    void createChangeTracking(const QString& table, const QString& key,
                              const QStringList& compared) override;

    QStringList explain(const QString& sql, const std::vector<QByteArray>& binds) override {
        // The plan is produced without running the query. Field 3 of its rows is the readable
        // description.
        auto s = prepare(QLatin1String("EXPLAIN QUERY PLAN ") + sql);
        for (size_t i = 0; i < binds.size(); ++i) s->bindText(int(i + 1), binds[i]);
        QStringList plan;
        while (s->step()) plan << s->value(3).value_or(QString());
        return plan;
    }

    void close() override {
        if (!db_) return;
        // With statements still alive, this form of close succeeds and the connection is released
        // when the last of them is finalized. Setting the pointer to null lets the destructor call
        // close() again without harm.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    sqlite3* sqliteHandle() const override { return db_; }

    int64_t pragmaValue(const QString& pragma) {
        auto s = prepare(QStringLiteral("PRAGMA ") + pragma);
        if (!s->step()) return 0;
        return s->int64(0);
    }

  private:
    void requireOpen() const {
        if (!db_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
    }
    sqlite3* db_;
    QString path_;
};

// Defined after the backend because it needs its complete type. fail() does not return, so no
// value follows it.
bool SqliteStatement::step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    owner_.fail(rc);
}

// A walk visits the table's pages in the dynaset's order, which is not the file's: with
// the engine's small page cache every row would be a read from the file. While a walk
// lives the cache is made large enough for the whole file (up to a bound), so each page
// is read once; the cache goes back to its size afterwards.
class CacheRaise {
  public:
    explicit CacheRaise(SqliteBackend& db) : db_(db) {
        try {
            const int64_t pageSize = db.pragmaValue(QStringLiteral("page_size"));
            // The file's size in KiB and 1024 more, up to the bound. 10000 pages of 4096 bytes
            // give 40000 + 1024 = 41024 KiB.
            const int64_t wanted = std::min<int64_t>(
                db.pragmaValue(QStringLiteral("page_count")) * pageSize / 1024 + 1024,
                kMaxCacheKiB);
            old_ = db.pragmaValue(QStringLiteral("cache_size"));
            // A cache already large enough is left alone, and as raised_ stays false the
            // destructor changes nothing.
            if (cacheKiB(old_, pageSize) >= wanted) return;
            db_.exec(QStringLiteral("PRAGMA cache_size = %1").arg(-wanted));
            raised_ = true;
        } catch (const DbError&) {
            // Only slower without it.
        }
    }
    // old_ goes back exactly as it was read, whether pages or KiB. A destructor must not throw,
    // and a backend already closed raises a DbError here, which is dropped. The backend object
    // itself must outlive this one.
    ~CacheRaise() {
        if (!raised_) return;
        try {
            db_.exec(QStringLiteral("PRAGMA cache_size = %1").arg(old_));
        } catch (const DbError&) {
        }
    }
    CacheRaise(const CacheRaise&) = delete;
    CacheRaise& operator=(const CacheRaise&) = delete;

  private:
    static constexpr int64_t kMaxCacheKiB = 256 * 1024;
    SqliteBackend& db_;
    int64_t old_ = 0;
    bool raised_ = false;
};

// The caller keeps the pointer as long as the walk lasts; releasing the last copy runs the
// CacheRaise destructor.
std::shared_ptr<void> SqliteBackend::holdWalkCache() {
    return std::make_shared<CacheRaise>(*this);
}

// Sets up triggers that note changes to the table, whichever connection makes them. A one-row
// table holds a running token; a trigger raises it and stores it with the record number, so rows
// above a remembered token are the changes since. The trigger names are fixed, so one table per
// file can be tracked, and existing triggers are kept even if compared differs.
void SqliteBackend::createChangeTracking(const QString& table, const QString& key,
                                         const QStringList& compared) {
    // IS NOT treats null as a value: null to null is no change, null to 'a' is one. compared must
    // not be empty, and a change of the key alone is noticed only when the key is in it.
    QStringList changed;
    for (const QString& c : compared)
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quoted(c));
    const QString num = quoted(key);
    // REPLACE keeps one row a record number, with its latest token, and a number deleted and used
    // again goes back to 0. The text ends without a WHERE so that the update trigger can add its
    // own.
    auto version = [&](const QString& row, int deleted) {
        return QStringLiteral(
                   "INSERT OR REPLACE INTO vantrope_card_versions SELECT %1.%2, token, %3 "
                   "FROM vantrope_card_sync")
            .arg(row, num)
            .arg(deleted);
    };
    // Must run before the version rows are written, as they copy the token from this table.
    const QString bump = QStringLiteral("UPDATE vantrope_card_sync SET token = token + 1");
    // Renumbering a record from 5 to 8 writes 5 as deleted and 8 as present under one token; an
    // update that keeps the number writes just the present row. All arguments go in with one arg()
    // call, so a % inside an inserted text is not taken for a place marker.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS vantrope_card_sync (token INTEGER NOT NULL);"
                        "INSERT INTO vantrope_card_sync SELECT 0 WHERE NOT EXISTS "
                        "(SELECT 1 FROM vantrope_card_sync);"
                        "CREATE TABLE IF NOT EXISTS vantrope_card_versions (record_number INTEGER "
                        "PRIMARY KEY, token INTEGER NOT NULL, deleted INTEGER NOT NULL);"
                        "CREATE INDEX IF NOT EXISTS vantrope_card_versions_token ON "
                        "vantrope_card_versions (token);"
                        "CREATE TRIGGER IF NOT EXISTS vantrope_card_insert AFTER INSERT ON %6 "
                        "WHEN NEW.%1 IS NOT NULL BEGIN %2; %3; END;"
                        "CREATE TRIGGER IF NOT EXISTS vantrope_card_delete AFTER DELETE ON %6 "
                        "WHEN OLD.%1 IS NOT NULL BEGIN %2; %4; END;"
                        "CREATE TRIGGER IF NOT EXISTS vantrope_card_update AFTER UPDATE ON %6 "
                        "WHEN %5 BEGIN %2; %4 WHERE OLD.%1 IS NOT NEW.%1 AND OLD.%1 IS NOT NULL; "
                        "%3 WHERE NEW.%1 IS NOT NULL; END;")
             .arg(num, bump, version(QStringLiteral("NEW"), 0), version(QStringLiteral("OLD"), 1),
                  changed.join(QLatin1String(" OR ")), quoted(table)));
}

}  // namespace

std::unique_ptr<Backend> openSqliteBackend(const QString& path, bool creating) {
    sqlite3* handle = nullptr;
    // Without the create flag a missing file is an error and is not made here. NOMUTEX leaves out
    // SQLite's locking, so two threads must not use the connection at the same time.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the result is looked at, because SQLite usually hands out a handle even when
    // opening fails, and it has to be closed. When creating, that handle also supplies the
    // detailed error.
    auto backend = std::make_unique<SqliteBackend>(handle, path);
    if (rc != SQLITE_OK) {
        if (creating) backend->fail(rc);
        throw DbError(err::CannotOpen, QStringLiteral("Cannot open the file '%1'.").arg(path));
    }
    backend->configure();
    return backend;
}

}  // namespace vt
