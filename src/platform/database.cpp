/*
 * Opens, creates and closes a database through a Backend, which is either a server, chosen by the
 * form of the location, or an SQLite file. Database keeps its own record of the open transaction
 * beside the backend's, and AfterFailure brings the two back in line when an error has ended one.
 * Reads inside a read scope share a read transaction, which has to end before a write transaction
 * begins. Prepared statements and table descriptions are cached per Database. A new file is built
 * under a temporary name and gets its real one only when it is complete.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"
#include "platform/error_map.h"
#include "platform/location_text.h"
#include "platform/module.h"
#include "platform/prepared.h"
#include "platform/records_query.h"

namespace vt {

namespace {

std::atomic<int> gBusyTimeoutMs{5000};
// Null until a server module hands over its opening function through registerServerBackend.
std::atomic<OpenServerBackend> gServerBackend{nullptr};

}  // namespace

int busyTimeoutMs() {
    return gBusyTimeoutMs.load();
}

void registerServerBackend(OpenServerBackend open) {
    gServerBackend.store(open);
}

std::unique_ptr<Backend> openServerBackend(const QString& uri) {
    QString why;
    if (!gServerBackend.load()) loadModule("postgresql", &why);
    // Read again because loading the module is what gives it the chance to register. If it is
    // still null, the reason left in why goes into the error.
    const OpenServerBackend open = gServerBackend.load();
    if (!open)
        throw DbError(err::CannotOpen,
                      QStringLiteral("Cannot open %1: no server database support (%2).")
                          .arg(shownLocation(uri), why));
    return open(uri);
}

void bindVariant(Statement& s, int index, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            s.bindInt(index, v.toLongLong());
            break;
        case QMetaType::Double:
            s.bindDouble(index, v.toDouble());
            break;
        default:
            // A null value of any type that gets here is bound as NULL, except a null QString,
            // which is bound as text. An empty string therefore stays text whether or not Qt calls
            // it null.
            if (v.isNull() && v.typeId() != QMetaType::QString)
                s.bindNull(index);
            else
                s.bindText(index, v.toString().toUtf8());
    }
}

namespace {
// Returns the mode bits and sets err to 0, or returns 0 and sets err to errno. Callers must look
// at err to tell a missing path from one that can't be examined.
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

void Database::SetBusyTimeout(int ms) {
    gBusyTimeoutMs = ms;
}

Database::Database(std::unique_ptr<Backend> backend, QString path)
    : backend_(std::move(backend)), path_(std::move(path)) {}

Database::~Database() {
    Close();
}

bool Database::TextHoldsNul() const {
    RequireOpen();
    return backend_->textHoldsNul();
}

void Database::RequireOpen() const {
    if (!backend_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
}

// Does nothing on a second call, so the destructor may follow an explicit Close. The statements go
// first because they belong to the connection that is closed next. Afterwards the null backend_
// makes RequireOpen throw.
void Database::Close() {
    if (!backend_) return;
    readTxn_ = false;
    statements_.clear();
    backend_->close();
    backend_.reset();
    inTransaction_ = false;
}

// An error can make the backend end its transaction by itself. This clears the flags only if the
// backend says that none is open; otherwise they stay set and the caller can still roll back.
void Database::AfterFailure() noexcept {
    try {
        if (inTransaction_ && (!backend_ || !backend_->inTransaction())) inTransaction_ = false;
        if (readTxn_ && (!backend_ || !backend_->inTransaction())) readTxn_ = false;
    } catch (...) {
    }
}

std::unique_ptr<Database> Database::Open(const QString& path) {
    return Open(path, FirstRow{});
}

// The hint in next is used for a server only, where the first row's query is handed over before
// the tables are asked for. For a file it is ignored.
std::unique_ptr<Database> Database::Open(const QString& path, const FirstRow& next) {
    if (Location(path).IsServer()) {
        // A server database without tables is where a database may be created, as a
        // folder without the file is; one with tables is opened, as a file is.
        std::unique_ptr<Backend> backend = openServerBackend(path);
        if (!next.table.isEmpty()) backend->readWithTables(firstRowSql(next.table, next.columns));
        std::unique_ptr<Database> db(new Database(std::move(backend), path));
        if (db->Tables().isEmpty())
            throw DbError(err::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
        return db;
    }
    const QFileInfo fi(path);
    // Checked before the file, so a missing folder is reported as an invalid path and not as a
    // missing file.
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    // Only a file that isn't there counts as not found. Other failures of stat, such as a folder
    // that may not be searched, fall through to the permission error below.
    if (e == ENOENT)
        throw DbError(err::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    const QByteArray file = QFile::encodeName(path);
    // The folder must be writable as well as the file, because SQLite creates its journal beside
    // the database.
    if (e != 0 || ::access(file.constData(), R_OK | W_OK) != 0 ||
        ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK | X_OK) != 0)
        throw DbError(err::CannotOpen,
                      QStringLiteral("Cannot open the file '%1'. You need permission to read and "
                                     "write it and its folder.")
                          .arg(path));
    try {
        return std::unique_ptr<Database>(new Database(openSqliteBackend(path, false), path));
    } catch (const DbError& ex) {
        // While a file is being opened, a lock means that the whole file is in use, so the row
        // error is replaced. Corrupt and generic errors are reported as an unrecognized file, and
        // anything else passes through unchanged.
        if (ex.number() == err::RowLocked) throw engineError(err::FileInUse, path);
        if (ex.number() == err::Corrupt || ex.number() == err::Generic)
            throw DbError(
                err::CannotOpen,
                QStringLiteral(
                    "Cannot open the file '%1'. It is not a database this program recognizes.")
                    .arg(path));
        throw;
    }
}

namespace {

DbError creationFailed(const QString& path, int e) {
    if (e == ENOSPC) return engineError(err::DiskFull);
    return DbError(err::CannotOpen, QStringLiteral("Cannot create '%1': %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

// A new, empty file of its own beside `path` to build a database in. The exclusive create
// makes sure no other station is building in it too; the leading dot keeps it out of the
// file chooser.
QString claimBuildingFile(const QString& path) {
    const QFileInfo fi(path);
    for (int attempt = 0;; ++attempt) {
        // For a file named data.db this gives .data.db.creating- and 16 hexadecimal digits, padded
        // with zeros. It has to be in the same folder because neither a hard link nor a rename can
        // cross file systems.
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
        // Only a name already taken is worth another try, and the ninth such failure gives up. Any
        // other error is final at once.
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
    // Saved at once because later calls may overwrite errno. If the name was taken there is no
    // point in trying the rename, and both ways of failing on an existing file end in the same
    // DatabaseExists error.
    int e = errno;
    if (e != EEXIST) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return;
        e = errno;
    }
    if (e == EEXIST) throw engineError(err::DatabaseExists);
    throw creationFailed(path, e);
}

}  // namespace

// The second and third arguments are ignored. The statements run in the order given, within the
// single transaction that CreateWith opens, so one that throws undoes those before it.
std::unique_ptr<Database> Database::Create(const QString& path, const QString&, int,
                                           const QStringList& statements) {
    return CreateWith(path, [&](Database& db) {
        for (const QString& sql : statements) db.Execute(sql);
    });
}

std::unique_ptr<Database> Database::Create(const QString& path, const QString&, int,
                                           const std::vector<CreationStep>& steps) {
    return CreateWith(path, [&](Database& db) {
        for (const CreationStep& step : steps) db.Run(step);
    });
}

template <class Build>
std::unique_ptr<Database> Database::CreateWith(const QString& path, const Build& build) {
    if (Location(path).IsServer()) {
        // The tables are made in one transaction: other stations never see them half made,
        // and of stations creating at once the later one fails at its commit.
        std::unique_ptr<Database> db(new Database(openServerBackend(path), path));
        // On a server, a database that exists but has no tables counts as not yet created; a
        // single table is enough to refuse.
        if (!db->Tables().isEmpty()) throw engineError(err::DatabaseExists);
        try {
            db->BeginTrans();
            build(*db);
            db->CommitTrans();
        } catch (const DbError& e) {
            db->RollbackQuietly();
            // A duplicate key here is taken to mean that another station created the same tables
            // first, so the caller sees the same error as for a database that was there from the
            // start.
            if (e.number() == err::DuplicateKey) throw engineError(err::DatabaseExists);
            throw;
        }
        // Descriptions cached during the build may show a table before a later step changed it, so
        // they are dropped and read afresh.
        db->tables_.clear();
        return db;
    }
    const QFileInfo fi(path);
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    // An early refusal that spares building a file for nothing. It doesn't settle the matter,
    // since the name may be taken during the build; publishNoReplace decides that.
    if (e == 0) throw engineError(err::DatabaseExists);
    // The file is built whole, in one transaction, under a name of its own and only then
    // takes its real name. Other stations never see it half made, a failure leaves
    // nothing behind, and of stations creating at once exactly one succeeds.
    const QString building = claimBuildingFile(path);
    try {
        {
            std::unique_ptr<Database> db(new Database(openSqliteBackend(building, true), building));
            db->BeginTrans();
            // Set inside the transaction, so it is committed together with the tables.
            db->backend_->exec(QStringLiteral("PRAGMA user_version = 1"));
            build(*db);
            db->CommitTrans();
        }  // closed before it is renamed: its journal is named after the file
        publishNoReplace(building, path);
    } catch (...) {
        ::unlink(QFile::encodeName(building).constData());
        ::unlink(QFile::encodeName(building + QStringLiteral("-journal")).constData());
        throw;
    }
    // Opened anew under the real name, since the object used for the build was tied to the
    // temporary one. This is outside the try block, so an error here leaves the finished file in
    // place.
    return Open(path);
}

// The key is the exact SQL text, so callers with the same text share one statement, along with its
// bindings and position. The database owns it, and the pointer is dead after Close. Nothing is
// evicted here, so values belong in placeholders; written into the text, each would add an entry.
Statement* prepareCached(Database& db, const QString& sql) {
    db.RequireOpen();
    if (auto it = db.statements_.find(sql); it != db.statements_.end()) return it->second.get();
    auto stmt = db.backend_->prepare(sql);
    Statement* raw = stmt.get();
    db.statements_.emplace(sql, std::move(stmt));
    return raw;
}

void Database::BeforeRead() {
    // Acts only inside a read scope, and never during a write transaction, which already covers
    // its reads.
    if (readScopes_ == 0 || inTransaction_ || !backend_) return;
    // Renewed every few hundred rows so a waiting writer gets its turn.
    if (readTxn_ && ++readsInTxn_ < 256) return;
    EndReadTxn();
    backend_->beginRead();
    readTxn_ = true;
    readsInTxn_ = 0;
    // Goes up with every new read transaction, so a number kept from earlier shows whether the
    // reads since then belong to the same one.
    ++readSerial_;
}

void Database::EndReadTxn() {
    if (!readTxn_) return;
    // Cleared before the backend is called, so that an exception from endRead doesn't leave the
    // flag set.
    readTxn_ = false;
    backend_->endRead();
}

void Database::LeaveReadScope() {
    // Scopes can nest, and only leaving the outermost one ends the read transaction.
    if (--readScopes_ == 0 && backend_) EndReadTxn();
}

void Database::BeginImmediate() {
    RequireOpen();
    // The connection can't begin a write transaction while its read transaction is open. Write
    // transactions don't nest either, which the next check enforces.
    EndReadTxn();
    if (inTransaction_)
        throw DbError(err::Transaction, QStringLiteral("A transaction is already open."));
    backend_->beginWrite();
    // Set only once beginWrite has succeeded; if it throws, no transaction is recorded.
    inTransaction_ = true;
    ++transactionSerial_;
}

void Database::BeginTrans() {
    BeginImmediate();
}

void Database::BeginWholeTrans() {
    BeginImmediate();
    // Holds for this transaction only: CommitTrans and Rollback both switch it off.
    backend_->setWholeTransaction(true);
}

void Database::CommitTrans() {
    if (!inTransaction_)
        throw DbError(err::Transaction,
                      QStringLiteral("You tried to commit or rollback a transaction without first "
                                     "beginning a transaction."));
    backend_->setWholeTransaction(false);
    try {
        backend_->commit();
    } catch (const DbError&) {
        // A failed commit may leave the transaction open, for instance when the database is busy.
        // inTransaction_ then stays true, and the caller still has to roll back.
        AfterFailure();
        throw;
    }
    inTransaction_ = false;
    // Counts successful commits only; a rollback doesn't move it.
    ++changeCount_;
}

void Database::Rollback() {
    if (!inTransaction_)
        throw DbError(err::Transaction,
                      QStringLiteral("You tried to commit or rollback a transaction without first "
                                     "beginning a transaction."));
    // Cleared first, so that a rollback that throws doesn't leave the object believing it is still
    // in a transaction.
    inTransaction_ = false;
    backend_->setWholeTransaction(false);
    backend_->rollback();
}

void Database::RefreshStatistics() {
    RequireOpen();
    backend_->refreshStatistics();
}

// Meant for error paths: with no transaction open it does nothing, so it can follow a commit that
// has already ended it, and a DbError from the rollback doesn't hide the first error.
void Database::RollbackQuietly() noexcept {
    if (!inTransaction_) return;
    try {
        Rollback();
    } catch (const DbError&) {
    }
}

QStringList Database::Tables() {
    RequireOpen();
    return backend_->tables();
}

bool Database::HasTable(const QString& name) {
    auto listed = [&] { return Tables().contains(name, Qt::CaseInsensitive); };
    if (listed()) return true;
    // A miss may come from a remembered list, so the list is dropped and asked for once more
    // before the answer is no. A hit is not checked again.
    backend_->forgetTables();
    return listed();
}

// The description is read on first use and then served from tables_, ignoring case. Holders share
// ownership, so theirs outlives a clearing of the cache.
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
    for (const Backend::Column& c : backend_->columns(stored)) {
        // The row key is left out of the visible columns. Skipping it before all three appends
        // keeps columns, lengths and integer in step, so one index serves them all.
        if (c.name == kRowKey) continue;
        info.columns << c.name;
        info.lengths.push_back(c.length);
        info.integer.push_back(c.integer);
    }
    QStringList cols;
    for (int i = 0; i < info.columns.size(); ++i) {
        info.index.insert(info.columns[i], i);
        // Entered under the stored spelling and in lower case, so either form finds the position
        // without a scan.
        info.index.insert(info.columns[i].toLower(), i);
        cols << quoted(info.columns[i]);
    }
    // Selects the columns in the order of info.columns, so result column i is field i. The one
    // placeholder takes the row key.
    info.readSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                       .arg(cols.join(QLatin1String(", ")), quoted(stored), quoted(kRowKey));
    tables_.push_back(std::make_shared<const TableInfo>(std::move(info)));
    return tables_.back();
}

std::unique_ptr<Recordset> Database::OpenEmptyRecordset(const QString& table) {
    std::unique_ptr<Recordset> rs(new Recordset(*this, Table(table), {}, {}, {}));
    // Has to be set before Requery, so that the query already knows to bring in no stored rows.
    rs->noStoredRows_ = true;
    rs->Requery();
    return rs;
}

QStringList Database::Columns(const QString& table) {
    return Table(table)->columns;
}

std::optional<int> Database::DeclaredLength(const QString& table, const QString& column) {
    const auto t = Table(table);
    for (int i = 0; i < t->columns.size(); ++i)
        if (t->columns[i].compare(column, Qt::CaseInsensitive) == 0) return t->lengths[size_t(i)];
    // An unknown column is an error here, whereas IsIntegerColumn answers false for one. An
    // unknown table throws in both, from Table.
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
