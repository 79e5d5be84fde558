#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"
#include "platform/error_map.h"

namespace vt {

namespace {

std::atomic<int> gBusyTimeoutMs{5000};

// Waits for a lock another station holds. SQLite's own wait sleeps up to 100 ms between
// tries, so a station that commits and begins again at once (an import) would keep the
// lock from a waiting station for good; tries every few milliseconds catch its short gaps.
int busyWait(void*, int tries) {
    constexpr int kLongestStepMs = 10;
    const int step = std::min(tries + 1, kLongestStepMs);
    const long long waited = tries < kLongestStepMs
                                 ? (long long)tries * (tries + 1) / 2
                                 : 55LL + (long long)(tries - kLongestStepMs) * kLongestStepMs;
    if (waited + step > gBusyTimeoutMs.load()) return 0;
    sqlite3_sleep(step);
    return 1;
}

}  // namespace

void bindVariant(sqlite3_stmt* s, int index, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            sqlite3_bind_int64(s, index, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(s, index, v.toDouble());
            break;
        default:
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                sqlite3_bind_null(s, index);
            } else {
                const QByteArray b = v.toString().toUtf8();
                sqlite3_bind_text(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
    }
}

namespace {

// jet_like(value, pattern): the engine's LIKE. The compiled pattern is kept with the
// statement so a scan compiles it once.
void jetLikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        pattern = new JetPattern(QString::fromUtf8(p, sqlite3_value_bytes(argv[1])));
        sqlite3_set_auxdata(ctx, 1, pattern, [](void* d) { delete static_cast<JetPattern*>(d); });
        pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    sqlite3_result_int(ctx, pattern->matches(QString::fromUtf8(v, sqlite3_value_bytes(argv[0]))));
}

int fsError(const QString& path, int& err) {
    struct stat st {};
    const int rc = ::stat(QFile::encodeName(path).constData(), &st);
    err = rc == 0 ? 0 : errno;
    return rc == 0 ? int(st.st_mode) : 0;
}

void checkFolder(const QString& dir) {
    int e = 0;
    const int mode = fsError(dir, e);
    if (e != 0 || !S_ISDIR(mode))
        throw DbError(err::InvalidPath, QStringLiteral("'%1' isn't a valid path.").arg(dir));
}

}  // namespace

Stmt::~Stmt() {
    if (s_) {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
}

void Database::SetBusyTimeout(int ms) {
    gBusyTimeoutMs = ms;
}

Database::Database(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

Database::~Database() {
    Close();
}

void Database::Close() {
    if (!db_) return;
    readTxn_ = false;
    for (sqlite3_stmt* stmt : std::as_const(statements_)) sqlite3_finalize(stmt);
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    inTransaction_ = false;
}

std::unique_ptr<Database> Database::Open(const QString& path) {
    const QFileInfo fi(path);
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    if (e == ENOENT)
        throw DbError(err::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    const QByteArray file = QFile::encodeName(path);
    if (e != 0 || ::access(file.constData(), R_OK | W_OK) != 0 ||
        ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK | X_OK) != 0)
        throw DbError(err::CannotOpen,
                      QStringLiteral("Cannot open the file '%1'. You need permission to read and "
                                     "write it and its folder.")
                          .arg(path));
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<Database> db(new Database(handle, path));
    if (rc != SQLITE_OK)
        throw DbError(err::CannotOpen, QStringLiteral("Cannot open the file '%1'.").arg(path));
    try {
        db->Configure();
    } catch (const DbError& ex) {
        if (ex.number() == err::RowLocked)
            throw DbError(err::FileInUse,
                          QStringLiteral("Couldn't use '%1'; file already in use.").arg(path));
        if (ex.number() == err::Corrupt || ex.number() == err::Generic)
            throw DbError(
                err::CannotOpen,
                QStringLiteral(
                    "Cannot open the file '%1'. It is not a database this program recognizes.")
                    .arg(path));
        throw;
    }
    return db;
}

namespace {

DbError creationFailed(const QString& path, int e) {
    if (e == ENOSPC) return DbError(err::DiskFull, QStringLiteral("Not enough space on disk."));
    return DbError(err::CannotOpen, QStringLiteral("Cannot create '%1': %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

// A new, empty file of its own beside `path` to build a database in. The exclusive create
// makes sure no other station is building in it too; the leading dot keeps it out of the
// file chooser.
QString claimBuildingFile(const QString& path) {
    const QFileInfo fi(path);
    for (int attempt = 0;; ++attempt) {
        const QString name = fi.absolutePath() + QStringLiteral("/.%1.creating-%2")
                                                     .arg(fi.fileName())
                                                     .arg(QRandomGenerator::system()->generate64(),
                                                          16, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST || attempt == 8) throw creationFailed(path, errno);
    }
}

// Gives the finished file its real name, unless a file of that name is there by now. A
// hard link never replaces a file; a file system without hard links gets a rename that
// refuses to replace one.
void publishNoReplace(const QString& building, const QString& path) {
    const QByteArray from = QFile::encodeName(building), to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return;
    }
    int e = errno;
    if (e != EEXIST) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return;
        e = errno;
    }
    if (e == EEXIST) throw DbError(err::DatabaseExists, QStringLiteral("Database already exists."));
    throw creationFailed(path, e);
}

}  // namespace

std::unique_ptr<Database> Database::Create(const QString& path, const QString&, int,
                                           const QStringList& statements) {
    const QFileInfo fi(path);
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    if (e == 0) throw DbError(err::DatabaseExists, QStringLiteral("Database already exists."));
    // The file is built whole, in one transaction, under a name of its own and only then
    // takes its real name. Other stations never see it half made, a failure leaves
    // nothing behind, and of stations creating at once exactly one succeeds.
    const QString building = claimBuildingFile(path);
    try {
        {
            sqlite3* handle = nullptr;
            const int rc = sqlite3_open_v2(QFile::encodeName(building).constData(), &handle,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
            std::unique_ptr<Database> db(new Database(handle, building));
            if (rc != SQLITE_OK) db->Fail(rc, path);
            db->Configure();
            db->BeginTrans();
            db->Exec("PRAGMA user_version = 1");
            for (const QString& sql : statements) db->Execute(sql);
            db->CommitTrans();
        }  // closed before it is renamed: its journal is named after the file
        publishNoReplace(building, path);
    } catch (...) {
        ::unlink(QFile::encodeName(building).constData());
        ::unlink(QFile::encodeName(building + QStringLiteral("-journal")).constData());
        throw;
    }
    return Open(path);
}

void Database::Configure() {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, busyWait, nullptr);
    // The rollback journal works on network file systems, WAL does not.
    Exec("PRAGMA journal_mode = DELETE");
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = OFF");
    sqlite3_create_function_v2(db_, "jet_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               jetLikeFunction, nullptr, nullptr, nullptr);
}

void Database::Exec(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) Fail(rc);
}

void Database::Fail(int rc, const QString& context) {
    const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
    // After a full disk, an I/O error or a busy spill SQLite may roll the transaction back
    // on its own; callers must not go on writing as if it were still open.
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_)) inTransaction_ = false;
    throw mapSqliteError(rc, msg, context.isEmpty() ? path_ : context, context);
}

sqlite3_stmt* Database::Prepare(const QString& sql) {
    if (auto it = statements_.constFind(sql); it != statements_.constEnd()) return *it;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray b = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, b.constData(), int(b.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    statements_.insert(sql, stmt);
    return stmt;
}

void Database::BeforeRead() {
    if (readScopes_ == 0 || inTransaction_ || !db_) return;
    // Renewed every few hundred rows so a waiting writer gets its turn.
    if (readTxn_ && ++readsInTxn_ < 256) return;
    EndReadTxn();
    Exec("BEGIN");
    readTxn_ = true;
    readsInTxn_ = 0;
}

void Database::EndReadTxn() {
    if (!readTxn_) return;
    readTxn_ = false;
    if (!sqlite3_get_autocommit(db_)) Exec("COMMIT");
}

void Database::LeaveReadScope() {
    if (--readScopes_ == 0 && db_) EndReadTxn();
}

void Database::BeginImmediate() {
    if (!db_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
    EndReadTxn();
    if (inTransaction_)
        throw DbError(err::Transaction, QStringLiteral("A transaction is already open."));
    Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
    ++transactionSerial_;
}

void Database::BeginTrans() {
    BeginImmediate();
}

void Database::CommitTrans() {
    if (!inTransaction_)
        throw DbError(err::Transaction,
                      QStringLiteral("You tried to commit or rollback a transaction without first "
                                     "beginning a transaction."));
    Exec("COMMIT");
    inTransaction_ = false;
    ++changeCount_;
}

void Database::Rollback() {
    if (!inTransaction_)
        throw DbError(err::Transaction,
                      QStringLiteral("You tried to commit or rollback a transaction without first "
                                     "beginning a transaction."));
    inTransaction_ = false;
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
}

void Database::RollbackQuietly() noexcept {
    if (!inTransaction_) return;
    try {
        Rollback();
    } catch (const DbError&) {
    }
}

QStringList Database::Tables() {
    QStringList out;
    Stmt s(
        Prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                               "LIKE 'sqlite%' ORDER BY rowid")));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) out << *columnValue(s, 0);
    if (rc != SQLITE_DONE) Fail(rc);
    return out;
}

std::shared_ptr<const Database::TableInfo> Database::Table(const QString& name) {
    for (const auto& t : tables_)
        if (t->name.compare(name, Qt::CaseInsensitive) == 0) return t;
    QString stored;
    for (const QString& t : Tables())
        if (t.compare(name, Qt::CaseInsensitive) == 0) stored = t;
    if (stored.isEmpty())
        throw DbError(err::TableNotFound,
                      QStringLiteral("Cannot find the input table '%1'.").arg(name));
    TableInfo info;
    info.name = stored;
    static const QRegularExpression lengthRe(QStringLiteral("^TEXT\\s*\\((\\d+)\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(quoted(stored)).toUtf8();
    if (int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &raw, nullptr); rc != SQLITE_OK)
        Fail(rc);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const QString col = *columnValue(raw, 1);
        const QString type = columnValue(raw, 2).value_or(QString());
        if (col == kRowKey) continue;
        info.columns << col;
        const auto m = lengthRe.match(type);
        info.lengths.push_back(m.hasMatch() ? std::optional<int>(m.captured(1).toInt())
                                            : std::nullopt);
        info.integer.push_back(type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0);
    }
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE) Fail(rc);
    QStringList cols;
    for (int i = 0; i < info.columns.size(); ++i) {
        info.index.insert(info.columns[i], i);
        info.index.insert(info.columns[i].toLower(), i);
        cols << quoted(info.columns[i]);
    }
    info.readSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                       .arg(cols.join(QLatin1String(", ")), quoted(stored), kRowKey);
    tables_.push_back(std::make_shared<const TableInfo>(std::move(info)));
    return tables_.back();
}

QStringList Database::Columns(const QString& table) {
    return Table(table)->columns;
}

std::optional<int> Database::DeclaredLength(const QString& table, const QString& column) {
    const auto t = Table(table);
    for (int i = 0; i < t->columns.size(); ++i)
        if (t->columns[i].compare(column, Qt::CaseInsensitive) == 0) return t->lengths[size_t(i)];
    throw DbError(err::ItemNotFound,
                  QStringLiteral("Item '%1' not found in this collection.").arg(column));
}

bool Database::IsIntegerColumn(const QString& table, const QString& column) {
    const auto t = Table(table);
    for (int i = 0; i < t->columns.size(); ++i)
        if (t->columns[i].compare(column, Qt::CaseInsensitive) == 0) return t->integer[size_t(i)];
    return false;
}

}  // namespace vt
