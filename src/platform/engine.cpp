/*
 * Gives a SQLite file the behaviour of a record-at-a-time database for several stations sharing
 * it. Database opens or builds the file, runs a small parsed set of CREATE and INSERT statements,
 * and turns SQLite result codes into DbError numbers through Fail. OpenRecordset produces a
 * Recordset, which loads the matching row keys first and then fetches the row under the cursor by
 * key, so a row can vanish or change between the two. Edits go into a buffer and reach the file on
 * Update. Both classes share one connection, one cache of prepared statements and one transaction
 * state, so a Recordset depends on its Database staying open.
 */
#include "platform/engine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/criteria.h"
#include "platform/db_error.h"

namespace vt {

namespace {

// Hidden key that makes every row's identity permanent: AUTOINCREMENT never hands a
// deleted row's key to a new row, so a cursor never mistakes one row for another.
const QString kRowKey = QStringLiteral("Row_Key");
// Read once per connection in Configure, so a change affects databases opened later and leaves
// open ones as they were.
std::atomic<int> gBusyTimeoutMs{5000};

// Doubles embedded quotes as SQL requires: a"b becomes "a""b". Table and column names cannot be
// bound as parameters, so they have to go into the SQL text this way.
QString quoted(const QString& ident) {
    return u'"' + QString(ident).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// A letter or underscore comes first, then letters, digits or underscores: Part_2 passes, 2nd and
// an empty name fail. As a colon is refused too, constraint names such as len:Part_2 can be split
// at the colon later.
bool validIdent(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

// Reads the value as text whatever its storage class, so a stored 12 comes back as "12". NULL
// becomes nullopt and stays distinct from an empty string.
FieldValue columnValue(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    // The text call may convert the stored value, so the byte count has to be taken after it, not
    // before.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}

// Binds a field for Recordset::Update. In an integer column " 42 " is stored as the number 42,
// while "abc" is passed on as text so that the column's CHECK constraint rejects it and Fail
// reports a conversion error.
void bindValue(sqlite3_stmt* s, int index, const FieldValue& v, bool integerColumn) {
    if (!v) {
        sqlite3_bind_null(s, index);
        return;
    }
    if (integerColumn) {
        bool ok = false;
        const qlonglong n = v->trimmed().toLongLong(&ok);
        if (ok) {
            sqlite3_bind_int64(s, index, n);
            return;
        }
    }
    const QByteArray b = utf8(*v);
    // SQLITE_TRANSIENT makes SQLite take its own copy; the byte array is gone when this function
    // returns, before the statement is stepped.
    sqlite3_bind_text(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Binds statement literals and criteria values by their own type, without looking at the column.
// Parameter indexes start at 1.
void Bind_Variant(sqlite3_stmt* s, int index, const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            sqlite3_bind_int64(s, index, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(s, index, v.toDouble());
            break;
        default:
            // An invalid variant, which is how Execute passes the NULL literal, binds as NULL. A
            // null QString is deliberately let through to the text branch and binds as an empty
            // string.
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                sqlite3_bind_null(s, index);
            } else {
                const QByteArray b = utf8(v.toString());
                sqlite3_bind_text(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
    }
}

namespace {

// jet_like(value, pattern): the engine's LIKE. The compiled pattern is kept with the
// statement so a scan compiles it once.
void jetLikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // As with SQL's own LIKE, a NULL on either side yields NULL, which a WHERE clause treats as no
    // match.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        pattern = new JetPattern(QString::fromUtf8(p, sqlite3_value_bytes(argv[1])));
        sqlite3_set_auxdata(ctx, 1, pattern, [](void* d) { delete static_cast<JetPattern*>(d); });
        // SQLite may discard the data during sqlite3_set_auxdata itself, and then runs the deleter
        // at once. Fetching the pointer again avoids using a freed pattern; a null here means it
        // was not kept.
        pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    sqlite3_result_int(ctx, pattern->matches(QString::fromUtf8(v, sqlite3_value_bytes(argv[0]))));
}

// Returns the mode bits and puts errno in err, or 0 on success. On failure the mode is 0, so test
// err before trusting the mode. stat follows symbolic links, so a link to a folder counts as a
// folder.
int fsError(const QString& path, int& err) {
    struct stat st {};
    const int rc = ::stat(QFile::encodeName(path).constData(), &st);
    err = rc == 0 ? 0 : errno;
    return rc == 0 ? int(st.st_mode) : 0;
}

// Throws InvalidPath both when the folder cannot be examined and when the path names something
// other than a folder.
void checkFolder(const QString& dir) {
    int e = 0;
    const int mode = fsError(dir, e);
    if (e != 0 || !S_ISDIR(mode))
        throw DbError(err::InvalidPath, QStringLiteral("'%1' isn't a valid path.").arg(dir));
}

}  // namespace

// The statement itself belongs to the Database cache and is not finalized here. The reset ends its
// read, which would otherwise keep a lock on the file, and clearing the bindings keeps old values
// out of the next use.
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

// Can be called repeatedly; the destructor calls it as well. No Stmt may still be alive at this
// point, because its destructor would reset a statement that has been finalized here.
void Database::Close() {
    if (!db_) return;
    readTxn_ = false;
    // Finalized before the close: sqlite3_close_v2 puts off the real close, and with it the
    // release of the file, while statements remain.
    for (sqlite3_stmt* stmt : std::as_const(statements_)) sqlite3_finalize(stmt);
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    inTransaction_ = false;
}

// Checks run from the outside in, so the caller learns whether the folder, the file or the
// permissions are at fault before SQLite is involved.
std::unique_ptr<Database> Database::Open(const QString& path) {
    const QFileInfo fi(path);
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    if (e == ENOENT)
        throw DbError(err::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    const QByteArray file = QFile::encodeName(path);
    // The folder must be writable as well as the file, because SQLite creates and deletes the
    // rollback journal beside the database.
    if (e != 0 || ::access(file.constData(), R_OK | W_OK) != 0 ||
        ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK | X_OK) != 0)
        throw DbError(err::CannotOpen,
                      QStringLiteral("Cannot open the file '%1'. You need permission to read and "
                                     "write it and its folder.")
                          .arg(path));
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE a file that disappears after the check above is an error and not
    // silently made anew. SQLITE_OPEN_NOMUTEX means that two threads must not use this connection
    // at the same time.
    const int rc = sqlite3_open_v2(file.constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before rc is tested, since a failed open can still return a handle that has to be
    // closed.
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

// Returns the error instead of throwing it, so the callers' own throw statements show where
// control ends. A full disk gets its own number; other causes carry the system's text.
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
        // The number is padded to 16 hex digits, so shop.db yields a name like
        // .shop.db.creating-00c41f7a90be2d35 in the same folder. Staying in that folder matters:
        // neither a hard link nor a rename can cross file systems.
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
        // A name that is taken leads to another random one, for nine attempts in total (0 to 8).
        // Other errors would not go away with a new name and are thrown at once.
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
    // EEXIST from link settles the matter: another file has the name. Other errors may just mean
    // that hard links are not supported here, so the rename is tried, and its errno replaces this
    // one as the cause to report.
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

// The second and third parameters are unnamed and have no effect. The statements run in list
// order, so a table must come before its indexes and rows.
std::unique_ptr<Database> Database::Create(const QString& path, const QString&, int,
                                           const QStringList& statements) {
    const QFileInfo fi(path);
    checkFolder(fi.absolutePath());
    int e = 0;
    fsError(path, e);
    // An early answer for the common case. It does not reserve the name; publishNoReplace makes
    // the decision that counts. Other stat errors are passed over here and surface when the
    // building file is created.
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
            // Passes the requested path as context, so that a message naming a file shows the one
            // the caller asked for and not the temporary one.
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
        // By now the inner block has closed the connection, so the unlinks above remove files that
        // are no longer in use. The original error continues to the caller unchanged.
        throw;
    }
    // Opened afresh under the final name, because a connection goes on using the path it was
    // opened with, also for its journal.
    return Open(path);
}

void Database::Configure() {
    // Fail needs the extended codes: without them a duplicate key and a failed CHECK would both
    // arrive as plain SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, gBusyTimeoutMs.load());
    // The rollback journal works on network file systems, WAL does not.
    Exec("PRAGMA journal_mode = DELETE");
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = OFF");
    // SQL functions are registered per connection. SQLITE_DETERMINISTIC promises SQLite that equal
    // arguments give equal results, which lets it avoid repeated calls.
    sqlite3_create_function_v2(db_, "jet_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               jetLikeFunction, nullptr, nullptr, nullptr);
}

// For fixed SQL without parameters. The message copy is freed unread because Fail asks the
// connection for the text itself.
void Database::Exec(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) Fail(rc);
}

// Turns a SQLite result code into a DbError and throws on each path, so code after a call to it
// does not run. Extended codes are matched first, then the primary code.
void Database::Fail(int rc, const QString& context) {
    const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
    // After a full disk, an I/O error or a busy spill SQLite may roll the transaction back
    // on its own; callers must not go on writing as if it were still open.
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_)) inTransaction_ = false;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    switch (rc) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            throw DbError(
                err::DuplicateKey,
                QStringLiteral("The changes you requested to the table were not successful because "
                               "they would create duplicate values in the index or primary key."));
        // SQLite's message ends with the constraint name that Execute built. From "len:City" the
        // text after the last colon gives the field City, and the prefix tells a length violation
        // from a type violation (int:). Changing those names in Execute breaks this.
        case SQLITE_CONSTRAINT_CHECK: {
            const int colon = int(msg.lastIndexOf(u':'));
            const QString field = colon >= 0 ? msg.mid(colon + 1) : QString();
            if (msg.contains(QLatin1String("int:")))
                throw DbError(
                    err::TypeConversion,
                    QStringLiteral("Data type conversion error in field '%1'.").arg(field));
            throw DbError(
                err::FieldTooSmall,
                QStringLiteral("The field '%1' is too small to accept the amount of data you "
                               "attempted to add.")
                    .arg(field));
        }
        default:
            break;
    }
    switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw DbError(err::RowLocked,
                          QStringLiteral("Couldn't update; currently locked by another station."));
        case SQLITE_FULL:
            throw DbError(err::DiskFull, QStringLiteral("Not enough space on disk."));
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            throw DbError(err::DiskOrNetwork, QStringLiteral("Disk or network error."));
        case SQLITE_READONLY:
        case SQLITE_PERM:
            throw DbError(err::ReadOnly,
                          QStringLiteral("Cannot update. Database or object is read-only."));
        case SQLITE_NOTADB:
            throw DbError(
                err::CannotOpen,
                QStringLiteral(
                    "Cannot open the file '%1'. It is not a database this program recognizes.")
                    .arg(context.isEmpty() ? path_ : context));
        case SQLITE_CORRUPT:
            throw DbError(err::Corrupt, QStringLiteral("The database file is damaged."));
        default:
            throw DbError(err::Generic,
                          context.isEmpty() ? msg : context + QLatin1String(": ") + msg);
    }
}

// Cached by exact SQL text and owned by the Database. The same text returns the same statement, so
// one use must be finished, normally by its Stmt going out of scope, before the text is prepared
// again. Varying values belong in bindings, or the cache grows with each value.
sqlite3_stmt* Database::Prepare(const QString& sql) {
    if (auto it = statements_.constFind(sql); it != statements_.constEnd()) return *it;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray b = utf8(sql);
    const int rc = sqlite3_prepare_v3(db_, b.constData(), int(b.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    statements_.insert(sql, stmt);
    return stmt;
}

// Called before a row is read. Inside a read scope it groups up to 256 reads in one transaction,
// so the file lock is not taken and dropped per row. Outside a scope, or in a write transaction,
// it does nothing.
void Database::BeforeRead() {
    // An open write transaction already covers the read, and SQLite refuses a BEGIN inside
    // another.
    if (readScopes_ == 0 || inTransaction_ || !db_) return;
    // Renewed every few hundred rows so a waiting writer gets its turn.
    if (readTxn_ && ++readsInTxn_ < 256) return;
    EndReadTxn();
    Exec("BEGIN");
    readTxn_ = true;
    readsInTxn_ = 0;
}

// The flag is cleared before the COMMIT, so a failure there does not leave a read transaction
// marked as open. If SQLite has already ended the transaction, COMMIT would be an error and is
// skipped.
void Database::EndReadTxn() {
    if (!readTxn_) return;
    readTxn_ = false;
    if (!sqlite3_get_autocommit(db_)) Exec("COMMIT");
}

// Scopes nest, and the shared transaction ends when the outermost one is left. After Close there
// is no connection and just the count changes.
void Database::LeaveReadScope() {
    if (--readScopes_ == 0 && db_) EndReadTxn();
}

// Ends a grouped read first, since transactions do not nest. IMMEDIATE takes the write lock now,
// so a conflict with another station appears here and not halfway through the changes.
void Database::BeginImmediate() {
    if (!db_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
    EndReadTxn();
    if (inTransaction_)
        throw DbError(err::Transaction, QStringLiteral("A transaction is already open."));
    Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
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
    // Reached when COMMIT succeeded. If it fails while SQLite keeps the transaction open, the flag
    // stays set and the caller can retry or roll back. changeCount_ likewise counts successful
    // commits.
    inTransaction_ = false;
    ++changeCount_;
}

void Database::Rollback() {
    if (!inTransaction_)
        throw DbError(err::Transaction,
                      QStringLiteral("You tried to commit or rollback a transaction without first "
                                     "beginning a transaction."));
    inTransaction_ = false;
    // SQLite may have rolled back by itself after an error, and a second ROLLBACK would then fail.
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
}

// Leaves out SQLite's own tables, such as sqlite_sequence, which exists because the row key uses
// AUTOINCREMENT.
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

// Looks a table up without regard to case and caches its layout until Execute clears the list. The
// shared pointer lets a Recordset keep its layout after that.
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
    // Recovers the size Execute declared: TEXT(40) gives 40. LONGTEXT does not start with TEXT, so
    // it has no length, and neither does INTEGER.
    static const QRegularExpression lengthRe(QStringLiteral("^TEXT\\s*\\((\\d+)\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = utf8(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(stored)));
    if (int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &raw, nullptr); rc != SQLITE_OK)
        Fail(rc);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const QString col = *columnValue(raw, 1);
        const QString type = columnValue(raw, 2).value_or(QString());
        // Leaving the row key out here hides it from column lists, criteria, sorting and field
        // access. The lists filled below must grow together, since they share one column index.
        if (col == kRowKey) continue;
        info.columns << col;
        const auto m = lengthRe.match(type);
        info.lengths.push_back(m.hasMatch() ? std::optional<int>(m.captured(1).toInt())
                                            : std::nullopt);
        info.integer.push_back(type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0);
    }
    // Finalized before rc is tested, because Fail throws and the statement is not in the cache
    // that Close cleans up.
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE) Fail(rc);
    QStringList cols;
    for (int i = 0; i < info.columns.size(); ++i) {
        // Stored as spelled and in lower case, so either form is found directly.
        info.index.insert(info.columns[i], i);
        info.index.insert(info.columns[i].toLower(), i);
        cols << quoted(info.columns[i]);
    }
    // Selects the columns in the order of info.columns; ReadRow relies on this to put result
    // column i into field i.
    info.readSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                       .arg(cols.join(QLatin1String(", ")), quoted(stored), kRowKey);
    tables_.push_back(std::make_shared<const TableInfo>(std::move(info)));
    return tables_.back();
}

QStringList Database::Columns(const QString& table) {
    return Table(table)->columns;
}

// Returns nullopt for a column without a size limit and throws for an unknown one, unlike
// IsIntegerColumn, which answers false for an unknown name.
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

// ---- The program's own statements -------------------------------------------------

namespace {

// A cursor over the tokens of one statement, shared by Execute and OpenRecordset. The test methods
// leave the position alone, the consuming ones advance or throw a syntax error quoting the
// statement. It relies on the token list closing with an End token.
class StatementReader {
  public:
    StatementReader(const QString& sql) : sql_(sql), t_(Tokenize(sql, err::SqlSyntax)) {}
    bool atKeyword(const char* w) const {
        return t_[i_].kind == Token::Ident &&
               t_[i_].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void keyword(const char* w) {
        if (!atKeyword(w)) fail();
        ++i_;
    }
    QString ident() {
        if (t_[i_].kind != Token::Ident || !validIdent(t_[i_].text)) fail();
        return t_[i_++].text;
    }
    void expect(Token::Kind k) {
        if (t_[i_].kind != k) fail();
        ++i_;
    }
    bool at(Token::Kind k) const { return t_[i_].kind == k; }
    // "(name, name ...)", each name quoted for SQLite.
    QStringList identList() {
        expect(Token::LParen);
        QStringList names;
        for (;;) {
            names << quoted(ident());
            if (!at(Token::Comma)) break;
            take();
        }
        expect(Token::RParen);
        return names;
    }
    // Stops on the last token and returns it again, so a truncated statement runs into End and a
    // syntax error instead of past the vector.
    const Token& take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
    const Token& peek() const { return t_[i_]; }
    void end() {
        if (!at(Token::End)) fail();
    }
    [[noreturn]] void fail(int number = err::SqlSyntax) const {
        throw DbError(number, QStringLiteral("Syntax error in statement '%1'.").arg(sql_));
    }
    const QString& sql() const { return sql_; }

  private:
    QString sql_;
    std::vector<Token> t_;
    size_t i_ = 0;
};

}  // namespace

// Parses one statement and writes new SQL from the parts, so the text given to SQLite holds quoted
// names and placeholders, not the caller's wording. Parsing is finished before Write is called, so
// a syntax error changes nothing.
void Database::Execute(const QString& sql) {
    StatementReader r(sql);
    QString out;
    std::vector<QVariant> binds;
    r.keyword(r.atKeyword("CREATE") ? "CREATE" : "INSERT");
    if (r.atKeyword("TABLE")) {
        r.keyword("TABLE");
        const QString table = r.ident();
        r.expect(Token::LParen);
        // As INTEGER PRIMARY KEY this column is SQLite's rowid itself, which is why Update can
        // take the new key from sqlite3_last_insert_rowid.
        QStringList defs{quoted(kRowKey) + QLatin1String(" INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (;;) {
            const QString col = r.ident();
            if (col.compare(kRowKey, Qt::CaseInsensitive) == 0) r.fail(err::FieldDefinition);
            const QString type = r.ident().toUpper();
            if (type == QLatin1String("TEXT") || type == QLatin1String("CHAR") ||
                type == QLatin1String("VARCHAR")) {
                if (!r.at(Token::LParen)) {
                    // A text type without a size gets 255. SQLite does not enforce the size in
                    // TEXT(255), so the CHECK does that, and NOCASE makes comparisons and unique
                    // indexes ignore ASCII case.
                    defs << quoted(col) + QLatin1String(" TEXT(255) COLLATE NOCASE") +
                                QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= 255)")
                                    .arg(quoted(QLatin1String("len:") + col), quoted(col));
                } else {
                    r.expect(Token::LParen);
                    const Token& n = r.take();
                    bool ok = false;
                    const int len = n.text.toInt(&ok);
                    if (n.kind != Token::Number || !ok || n.text.contains(u'.'))
                        r.fail(err::FieldDefinition);
                    if (len > 255)
                        throw DbError(err::FieldDefinition,
                                      QStringLiteral("The size of field '%1' is too large: text "
                                                     "fields hold at most 255 characters.")
                                          .arg(col));
                    r.expect(Token::RParen);
                    defs << QStringLiteral(
                                "%1 TEXT(%2) COLLATE NOCASE CONSTRAINT %3 CHECK (length(%1) <= %2)")
                                .arg(quoted(col))
                                .arg(len)
                                .arg(quoted(QLatin1String("len:") + col));
                }
            } else if (type == QLatin1String("INTEGER") || type == QLatin1String("LONG") ||
                       type == QLatin1String("SHORT") || type == QLatin1String("INT")) {
                // INTEGER affinity stores the text "12" as a number but leaves "abc" as text. The
                // typeof test rejects the latter, and Fail recognizes the int: prefix and reports
                // a type conversion error.
                defs << QStringLiteral(
                            "%1 INTEGER CONSTRAINT %2 CHECK (typeof(%1) IN ('integer', 'null'))")
                            .arg(quoted(col), quoted(QLatin1String("int:") + col));
            } else if (type == QLatin1String("LONGTEXT") || type == QLatin1String("MEMO")) {
                defs << quoted(col) + QLatin1String(" LONGTEXT COLLATE NOCASE");
            } else {
                r.fail(err::FieldDefinition);
            }
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            r.expect(Token::RParen);
            break;
        }
        r.end();
        out = QStringLiteral("CREATE TABLE %1 (%2)")
                  .arg(quoted(table), defs.join(QLatin1String(", ")));
    } else if (r.atKeyword("INDEX") || r.atKeyword("UNIQUE")) {
        bool unique = false;
        if (r.atKeyword("UNIQUE")) {
            r.keyword("UNIQUE");
            unique = true;
        }
        r.keyword("INDEX");
        const QString name = r.ident();
        r.keyword("ON");
        // Table throws for an unknown name and supplies the stored spelling.
        const QString table = Table(r.ident())->name;
        const QStringList cols = r.identList();
        if (r.atKeyword("WITH")) {
            r.keyword("WITH");
            const QString option = r.ident().toUpper();
            // Either option makes the index unique. PRIMARY does not create a SQLite primary key,
            // as the hidden row key already has that role.
            if (option == QLatin1String("PRIMARY") || option == QLatin1String("UNIQUE"))
                unique = true;
        }
        r.end();
        out = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                  .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(name), quoted(table),
                       cols.join(QLatin1String(", ")));
    } else if (r.atKeyword("INTO")) {
        r.keyword("INTO");
        const QString table = Table(r.ident())->name;
        const QStringList cols = r.identList();
        r.keyword("VALUES");
        r.expect(Token::LParen);
        for (;;) {
            bool negative = false;
            // The sign is a token of its own: -5 arrives as "-" and "5" and is joined below. A
            // minus before a text or NULL is a syntax error.
            if (r.peek().kind == Token::Op && r.peek().text == QLatin1String("-")) {
                r.take();
                negative = true;
            }
            const Token& v = r.take();
            if (v.kind == Token::Text && !negative) {
                binds.emplace_back(v.text);
            } else if (v.kind == Token::Number) {
                bool ok = false;
                // Tried as a 64-bit integer first, so whole numbers stay exact. What does not fit
                // that, such as 2.5, is bound as a double.
                const qlonglong n = v.text.toLongLong(&ok);
                if (ok)
                    binds.emplace_back(negative ? -n : n);
                else
                    binds.emplace_back(negative ? -v.text.toDouble() : v.text.toDouble());
            } else if (v.kind == Token::Ident &&
                       v.text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 &&
                       !negative) {
                binds.emplace_back(QVariant());
            } else {
                r.fail();
            }
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            r.expect(Token::RParen);
            break;
        }
        r.end();
        // A count mismatch is caught here as a syntax error, before SQLite sees the statement.
        if (binds.size() != size_t(cols.size())) r.fail();
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
        out = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(table), cols.join(QLatin1String(", ")),
                       marks.join(QLatin1String(", ")));
    } else {
        r.fail();
    }

    Write([&] {
        sqlite3_stmt* raw = nullptr;
        const QByteArray b = utf8(out);
        if (int rc = sqlite3_prepare_v2(db_, b.constData(), int(b.size()), &raw, nullptr);
            rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            // SQLite's general error during prepare concerns the statement, for example a table
            // that already exists, so its own text is passed on. Other codes, such as a lock, go
            // through Fail.
            if ((rc & 0xff) == SQLITE_ERROR)
                throw DbError(err::SqlSyntax, QString::fromUtf8(sqlite3_errmsg(db_)));
            Fail(rc);
        }
        for (size_t i = 0; i < binds.size(); ++i) Bind_Variant(raw, int(i + 1), binds[i]);
        const int rc = sqlite3_step(raw);
        sqlite3_finalize(raw);
        if (rc != SQLITE_DONE) Fail(rc);
    });
    // The layout may have changed, so the cached descriptions are dropped and read again on
    // demand. Recordsets already open keep their own copy through the shared pointer.
    tables_.clear();
}

// Accepts SELECT * FROM a single table with optional WHERE and ORDER BY. The result is positioned
// on its first row, or at the end if there is none.
std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sql) {
    StatementReader r(sql);
    r.keyword("SELECT");
    r.expect(Token::Star);
    r.keyword("FROM");
    const auto infoPtr = Table(r.ident());
    const TableInfo& info = *infoPtr;
    QString where;
    std::vector<QVariant> binds;
    if (r.atKeyword("WHERE")) {
        r.keyword("WHERE");
        // Token positions cut the criteria out of the original text. In "SELECT * FROM Parts WHERE
        // Qty > 5 ORDER BY Qty" the start is 26 and ORDER is at 34, so the 8 characters "Qty > 5 "
        // go to the criteria parser.
        const int start = r.peek().pos;
        while (!r.at(Token::End) && !r.atKeyword("ORDER")) r.take();
        const auto tree = Parse_Criteria(sql.mid(start, r.peek().pos - start), info.columns);
        CompiledCriteria c = Compile_Criteria(*tree);
        where = c.sql;
        binds = std::move(c.binds);
    }
    QStringList order;
    if (r.atKeyword("ORDER")) {
        r.keyword("ORDER");
        r.keyword("BY");
        for (;;) {
            const Token& t = r.take();
            QString col;
            // Sort names are matched against the table's columns. Left to SQLite, an unknown name
            // in double quotes could be taken as a string constant and sort nothing.
            for (const QString& c : info.columns)
                if (t.kind == Token::Ident && c.compare(t.text, Qt::CaseInsensitive) == 0) col = c;
            if (col.isEmpty())
                throw DbError(
                    err::TooFewParameters,
                    QStringLiteral("Too few parameters. Expected 1 ('%1' is not a column of %2).")
                        .arg(t.text, info.name));
            QString item = quoted(col);
            if (r.atKeyword("DESC")) {
                r.take();
                item += QLatin1String(" DESC");
            } else if (r.atKeyword("ASC")) {
                r.take();
            }
            order << item;
            if (r.at(Token::Comma)) {
                r.take();
                continue;
            }
            break;
        }
    }
    r.end();
    std::unique_ptr<Recordset> rs(
        new Recordset(*this, infoPtr, where, std::move(binds), order.join(QLatin1String(", "))));
    rs->Requery();
    return rs;
}

// ---- Recordset -----------------------------------------------------------------------

Recordset::Recordset(Database& db, std::shared_ptr<const Database::TableInfo> info, QString where,
                     std::vector<QVariant> binds, QString orderBy)
    : db_(db),
      info_(std::move(info)),
      where_(std::move(where)),
      binds_(std::move(binds)),
      orderBy_(std::move(orderBy)) {}

Recordset::~Recordset() = default;

// Fetches just the keys, in sorted order. This fixes which rows the Recordset covers and their
// sequence until the next Requery, while field values are read on arrival at a row. keys_ is
// replaced after the query has succeeded, so an error keeps the old list.
void Recordset::Load() {
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(kRowKey, quoted(info_->name));
    if (!where_.isEmpty()) sql += QLatin1String(" WHERE ") + where_;
    if (!orderBy_.isEmpty()) sql += QLatin1String(" ORDER BY ") + orderBy_;
    Stmt s(db_.Prepare(sql));
    for (size_t i = 0; i < binds_.size(); ++i) Bind_Variant(s, int(i + 1), binds_[i]);
    std::vector<int64_t> keys;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(s, 0));
    if (rc != SQLITE_DONE) db_.Fail(rc);
    keys_ = std::move(keys);
}

// Reads one row by key and returns false if it is no longer there, leaving the target as it was.
// Values are copied out before the Stmt resets the shared statement.
bool Recordset::ReadRow(int64_t key, std::vector<FieldValue>& into) const {
    db_.BeforeRead();
    Stmt s(db_.Prepare(info_->readSql));
    sqlite3_bind_int64(s, 1, key);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) db_.Fail(rc);
    into.resize(size_t(info_->columns.size()));
    for (int i = 0; i < int(into.size()); ++i) into[size_t(i)] = columnValue(s, i);
    return true;
}

// The common path for moving the cursor. Valid positions run from -1, before the first row, to
// keys_.size(), after the last; at both ends no row is read. A row deleted by another station does
// not throw here but sets rowGone_, so the caller can move on past it.
void Recordset::Seek(int64_t newPos) {
    mode_ = Mode::None;  // a move abandons a pending edit
    currentDeleted_ = false;
    rowGone_ = false;
    pos_ = newPos;
    row_.clear();
    if (pos_ >= 0 && pos_ < int64_t(keys_.size())) rowGone_ = !ReadRow(keys_[size_t(pos_)], row_);
}

// An empty result is no error: position 0 then equals keys_.size(), which is the end.
void Recordset::Requery() {
    mode_ = Mode::None;
    Load();
    noMatch_ = false;
    Seek(0);
}

// Reads the current row again, dropping a pending edit. After a Delete, pos_ already points at the
// following row, so seeking there would move the cursor; that case is skipped.
void Recordset::Refresh() {
    if (pos_ >= 0 && pos_ < int64_t(keys_.size()) && !currentDeleted_) Seek(pos_);
}

// Copies the key list without querying again, so positions in both mean the same rows until one of
// them changes its list. The clone stands before the first row and must be moved before its fields
// are read.
std::unique_ptr<Recordset> Recordset::Clone() const {
    std::unique_ptr<Recordset> rs(new Recordset(db_, info_, where_, binds_, orderBy_));
    rs->keys_ = keys_;
    rs->pos_ = -1;
    return rs;
}

void Recordset::MoveFirst() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    Seek(0);
}

void Recordset::MoveLast() {
    if (keys_.empty()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    Seek(int64_t(keys_.size()) - 1);
}

void Recordset::MoveNext() {
    if (Eof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    // Delete removes the key and leaves pos_ alone, so the next row has already slid into place.
    // With keys 10, 20, 30 and 20 deleted, position 1 now holds 30 and must not be skipped.
    const int64_t next = currentDeleted_ ? pos_ : pos_ + 1;
    if (next >= int64_t(keys_.size())) {
        Seek(int64_t(keys_.size()));
        return;
    }
    Seek(next);
}

void Recordset::MovePrevious() {
    if (Bof()) throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    // Needs no special case after a Delete, since the rows before the removed one keep their
    // positions.
    const int64_t prev = pos_ - 1;
    if (prev < 0) {
        Seek(-1);
        return;
    }
    Seek(prev);
}

// Separates two cases: having no row to stand on gives NoCurrentRecord, while a listed row that
// another station has removed gives RecordDeleted.
void Recordset::RequireCurrent() const {
    if (Bof() || Eof() || currentDeleted_)
        throw DbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    if (rowGone_) throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
}

int Recordset::ColumnIndex(const QString& column) const {
    if (const int i = info_->Find(column); i >= 0) return i;
    throw DbError(err::ItemNotFound,
                  QStringLiteral("Item '%1' not found in this collection.").arg(column));
}

FieldValue Recordset::Field(const QString& column) const {
    const int i = ColumnIndex(column);
    // During Edit or AddNew the pending values are returned. Skipping the current-row check lets
    // AddNew work in an empty Recordset.
    if (mode_ != Mode::None) return buffer_[size_t(i)];
    RequireCurrent();
    return row_[size_t(i)];
}

// Changes just the buffer. Marking the column dirty puts it into the next statement even if the
// value is the same; size and type are checked by the table's constraints during Update.
void Recordset::SetField(const QString& column, const FieldValue& value) {
    const int i = ColumnIndex(column);
    if (mode_ == Mode::None)
        throw DbError(err::UpdateWithoutEdit,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    buffer_[size_t(i)] = value;
    dirty_[size_t(i)] = true;
}

// Reads the row afresh, because the copy shown may be old. The result becomes the visible row, the
// buffer to change, and the snapshot that Update later compares with the file.
void Recordset::Edit() {
    RequireCurrent();
    std::vector<FieldValue> fresh;
    if (!ReadRow(keys_[size_t(pos_)], fresh)) {
        rowGone_ = true;
        throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
    }
    row_ = fresh;
    snapshot_ = fresh;
    buffer_ = std::move(fresh);
    dirty_.assign(buffer_.size(), false);
    mode_ = Mode::Edit;
}

// Needs no current row and leaves the position where it is. Columns that are not set stay out of
// the INSERT.
void Recordset::AddNew() {
    buffer_.assign(size_t(info_->columns.size()), std::nullopt);
    dirty_.assign(buffer_.size(), false);
    mode_ = Mode::AddNew;
}

void Recordset::CancelUpdate() {
    mode_ = Mode::None;
}

// Writes the buffer as an UPDATE or INSERT. Mode and buffer are cleared up after the write has
// succeeded, so when it throws the entered values are still there for another try or CancelUpdate.
void Recordset::Update() {
    if (mode_ == Mode::None)
        throw DbError(err::UpdateWithoutEdit,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    int64_t newKey = 0;
    db_.Write([&] {
        if (mode_ == Mode::Edit) {
            const int64_t key = keys_[size_t(pos_)];
            std::vector<FieldValue> now;
            if (!ReadRow(key, now))
                throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
            // The whole row is compared, not just the edited columns: if the snapshot has Qty 5
            // and another station saved 7, an edit of Name is refused as well. Checking in the
            // same Write call as the UPDATE keeps the two together.
            if (now != snapshot_)
                throw DbError(err::RowChanged,
                              QStringLiteral("The data has been changed by another station since "
                                             "you started to edit it."));
            std::vector<int> idx;
            // One character per column: with four columns and the first and third changed, the
            // mask is 1010. It is the key under which the UPDATE text is kept for this Recordset.
            QByteArray mask(qsizetype(dirty_.size()), '0');
            for (int i = 0; i < int(dirty_.size()); ++i)
                if (dirty_[size_t(i)]) {
                    idx.push_back(i);
                    mask[i] = '1';
                }
            // Leaves the lambda, not Update: an edit that set nothing writes nothing and still
            // ends normally.
            if (idx.empty()) return;
            // The statement text depends only on which columns changed.
            QString& sql = updateSql_[mask];
            if (sql.isEmpty()) {
                QStringList sets;
                for (int i : idx) sets << quoted(info_->columns[i]) + QLatin1String(" = ?");
                sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                          .arg(quoted(info_->name), sets.join(QLatin1String(", ")), kRowKey);
            }
            Stmt s(db_.Prepare(sql));
            int b = 1;
            for (int i : idx) bindValue(s, b++, buffer_[size_t(i)], info_->integer[size_t(i)]);
            // After the loop b is one past the last changed column, which is the placeholder of
            // the key in the WHERE clause.
            sqlite3_bind_int64(s, b, key);
            if (int rc = sqlite3_step(s); rc != SQLITE_DONE) db_.Fail(rc);
        } else {
            QStringList cols, marks;
            std::vector<int> idx;
            for (int i = 0; i < int(dirty_.size()); ++i)
                if (dirty_[size_t(i)]) {
                    cols << quoted(info_->columns[i]);
                    marks << QStringLiteral("?");
                    idx.push_back(i);
                }
            // SQL does not allow an empty column list, so a record with nothing set needs the
            // DEFAULT VALUES form.
            const QString sql =
                idx.empty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(info_->name))
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(info_->name), cols.join(QLatin1String(", ")),
                               marks.join(QLatin1String(", ")));
            Stmt s(db_.Prepare(sql));
            int b = 1;
            for (int i : idx) bindValue(s, b++, buffer_[size_t(i)], info_->integer[size_t(i)]);
            if (int rc = sqlite3_step(s); rc != SQLITE_DONE) db_.Fail(rc);
            // Read inside the write, before another insert on this connection could replace the
            // value.
            newKey = sqlite3_last_insert_rowid(db_.Handle());
        }
    });
    if (mode_ == Mode::Edit) {
        row_ = buffer_;
    } else {
        // A new row goes to the end of the list whatever the sort order, until Requery. A cursor
        // at the end must move along: with 3 keys and position 3, the new key would land under it,
        // so the position becomes 4.
        const bool atEnd = pos_ >= int64_t(keys_.size());
        keys_.push_back(newKey);
        if (atEnd && !keys_.empty() && pos_ >= 0) pos_ = int64_t(keys_.size());
    }
    mode_ = Mode::None;
}

// Removes the row from the file first and from the key list after that, so a failed delete leaves
// the cursor on its row.
void Recordset::Delete() {
    RequireCurrent();
    const int64_t key = keys_[size_t(pos_)];
    db_.Write([&] {
        Stmt s(db_.Prepare(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(info_->name), kRowKey)));
        sqlite3_bind_int64(s, 1, key);
        if (int rc = sqlite3_step(s); rc != SQLITE_DONE) db_.Fail(rc);
        // No row affected means that another station deleted it first. Throwing inside Write
        // reports that instead of counting it as success.
        if (sqlite3_changes(db_.Handle()) == 0)
            throw DbError(err::RecordDeleted, QStringLiteral("Record is deleted."));
    });
    keys_.erase(keys_.begin() + pos_);
    row_.clear();
    // The cursor now stands on a gap: fields cannot be read until a move, and MoveNext and
    // FindNext use this flag to start at pos_ itself.
    currentDeleted_ = true;
    mode_ = Mode::None;
}

// SQLite finds the set of matching keys, then the key list is walked from the start position in
// the given direction, so the nearest match in this Recordset's own order wins. Rows added by
// others since the last Load are not in that list and are not found.
void Recordset::Find(const QString& criteria, int64_t from, int step) {
    const auto tree = Parse_Criteria(criteria, info_->columns);
    const CompiledCriteria c = Compile_Criteria(*tree);
    std::unordered_set<int64_t> matches;
    {
        QString sql =
            QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(kRowKey, quoted(info_->name), c.sql);
        if (!where_.isEmpty()) sql += QLatin1String(" AND ") + where_;
        Stmt s(db_.Prepare(sql));
        int b = 1;
        // Placeholders are numbered by their place in the text, so the search values come first
        // and those of the Recordset's own filter follow.
        for (const auto& v : c.binds) Bind_Variant(s, b++, v);
        for (const auto& v : binds_) Bind_Variant(s, b++, v);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) matches.insert(sqlite3_column_int64(s, 0));
        if (rc != SQLITE_DONE) db_.Fail(rc);
    }
    // Assumed until a match is reached. On a miss Seek is not called, so the position and a
    // pending edit stay as they were.
    noMatch_ = true;
    if (matches.empty()) return;
    for (int64_t p = from; p >= 0 && p < int64_t(keys_.size()); p += step) {
        if (matches.count(keys_[size_t(p)])) {
            noMatch_ = false;
            Seek(p);
            return;
        }
    }
}

void Recordset::FindFirst(const QString& criteria) {
    Find(criteria, 0, 1);
}
void Recordset::FindLast(const QString& criteria) {
    Find(criteria, int64_t(keys_.size()) - 1, -1);
}
void Recordset::FindNext(const QString& criteria) {
    // From before the first row the search starts at 0, after a Delete at the row that slid into
    // place, otherwise one past the current row. At the end the start lies outside the list and
    // the result is no match.
    Find(criteria, pos_ < 0 ? 0 : (currentDeleted_ ? pos_ : pos_ + 1), 1);
}
void Recordset::FindPrevious(const QString& criteria) {
    // At the end of three rows pos_ is 3, so the search starts at 2, the last row. From the first
    // row the start is -1 and the loop does not run.
    Find(criteria, std::min<int64_t>(pos_ - 1, int64_t(keys_.size()) - 1), -1);
}

}  // namespace vt
