// A database on a PostgreSQL server, named by a postgresql:// location.
#include <libpq-fe.h>

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/backend.h"
#include "platform/criteria.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/engine_internal.h"
#include "platform/error_map.h"
#include "platform/location_text.h"

namespace vt {

namespace {

// Every station's write transaction holds this lock of the database: as with a file's
// write lock, one station writes at a time, so the header counters, the lock checks and a
// row read inside the transaction stay as read until it ends.
constexpr const char* kWriteLockKey = "1449291380";

// The table whose one row counts every committed change, kept by the tables' triggers.
const QString kChangeTable = QStringLiteral("vantrope_changes");

// A transaction that has not moved the change counter yet; and what moves it, once.
constexpr const char* kNotCounted =
    "current_setting('vantrope.counted', true) IS DISTINCT FROM txid_current()::text";
constexpr const char* kCountSql = "UPDATE vantrope_changes SET n = n + 1";
constexpr const char* kCountedSql =
    "SELECT set_config('vantrope.counted', txid_current()::text, true)";

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

DbError networkError() {
    return engineError(err::DiskOrNetwork);
}

// A lock wait that ran out on a table or on the write turn: the database is busy, as a file
// another station holds. A row held by another station is 3260 instead.
bool lockWaitRanOut(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && std::strcmp(state, "55P03") == 0;
}

// The program's error for a failed statement.
DbError mapPgError(PGconn* conn, const PGresult* r) {
    if (!r || PQstatus(conn) == CONNECTION_BAD) return networkError();
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const QString code = QString::fromLatin1(state ? state : "");
    const QString message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    if (code == QLatin1String("23505")) return engineError(err::DuplicateKey);
    if (code == QLatin1String("23514")) {
        // The table's length checks are named "len:COLUMN".
        const char* name = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
        const QString constraint = QString::fromUtf8(name ? name : "");
        return engineError(err::FieldTooSmall, constraint.mid(constraint.indexOf(u':') + 1));
    }
    if (code == QLatin1String("22P02") || code == QLatin1String("22003"))
        return engineError(err::TypeConversion, message);
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") ||
        code == QLatin1String("40001"))
        return engineError(err::RowLocked);
    if (code.startsWith(QLatin1String("53"))) return engineError(err::DiskFull);
    if (code == QLatin1String("25006")) return engineError(err::ReadOnly);
    if (code == QLatin1String("42501"))  // the server's own words name the table
        return DbError(err::ReadOnly,
                       message.section(u'\n', 0, 0).remove(QLatin1String("ERROR:  ")));
    if (code == QLatin1String("42P07")) return engineError(err::DatabaseExists);
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
        return networkError();
    return DbError(err::Generic, message);
}

// The program's ?-placeholders (and ?N) as the server's $N.
QString serverPlaceholders(const QString& sql, int& count) {
    QString out;
    out.reserve(sql.size() + 16);
    count = 0;
    int next = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            out += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != u'?') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        while (j < sql.size() && sql[j].isDigit()) ++j;
        const int n = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : ++next;
        count = std::max(count, n);
        out += u'$' + QString::number(n);
        i = j - 1;
    }
    return out;
}

class PgBackend;

class PgStatement final : public Statement {
  public:
    PgStatement(PgBackend& owner, const QString& sql);
    void bindNull(int i) override { slot(i) = std::nullopt; }
    void bindInt(int i, int64_t v) override { slot(i) = QByteArray::number(qlonglong(v)); }
    void bindDouble(int i, double v) override { slot(i) = QByteArray::number(v, 'g', 17); }
    void bindText(int i, const QByteArray& b) override { slot(i) = b; }
    bool step() override;
    bool isNull(int c) override { return PQgetisnull(res_.get(), row_, c) != 0; }
    int64_t int64(int c) override {
        return std::strtoll(PQgetvalue(res_.get(), row_, c), nullptr, 10);
    }
    FieldValue value(int c) override {
        if (PQgetisnull(res_.get(), row_, c)) return std::nullopt;
        return QString::fromUtf8(PQgetvalue(res_.get(), row_, c), PQgetlength(res_.get(), row_, c));
    }
    void reset() override {
        res_.reset();
        row_ = -1;
        for (auto& p : params_) p = std::nullopt;
    }

  private:
    std::optional<QByteArray>& slot(int i) {
        if (i < 1) i = 1;
        if (size_t(i) > params_.size()) params_.resize(size_t(i));
        return params_[size_t(i - 1)];
    }
    PgBackend& owner_;
    QByteArray sql_;
    bool utility_ = false;  // run as a whole script, without parameters
    bool insert_ = false;
    bool select_ = false;
    bool counters_ = false;  // writes the Header row, which no station locks as a record
    int paramCount_ = 0;
    std::vector<std::optional<QByteArray>> params_;
    QByteArray name_;
    uint64_t preparedIn_ = 0;  // the connection generation it was prepared in
    Result res_;
    int row_ = -1;
    friend class PgBackend;
};

// A walk's cursor on the server: its batches arrive through the backend's pipeline, one
// asked for ahead of the one being read.
class PgCursor final : public Cursor {
  public:
    PgCursor(PgBackend& owner, QByteArray name, int firstRows, int moreRows, uint64_t generation)
        : owner_(&owner),
          name_(std::move(name)),
          moreRows_(moreRows),
          asked_(firstRows),
          generation_(generation) {}
    ~PgCursor() override;
    size_t fetch(std::vector<FieldValue>& values) override;
    bool done() const override { return done_ && !ready_ && !failed_; }

  private:
    friend class PgBackend;
    PgBackend* owner_;  // null once the connection is closed
    QByteArray name_;
    int moreRows_;
    int asked_;          // rows the batch on its way (or ready) was asked for
    bool done_ = false;  // no more batches will come
    Result ready_;       // a batch that arrived and was not handed out yet
    std::optional<DbError> failed_;
    uint64_t generation_;  // the connection it was declared on
};

class PgBackend final : public Backend {
  public:
    PgBackend(PGconn* conn, QString shown) : conn_(conn), shown_(std::move(shown)) {}
    ~PgBackend() override { close(); }

    QString sortKey(const QString& column, bool integer) const override {
        // NOCASE folds ASCII letters only and compares bytes; lower() under the "C"
        // collation does exactly that here.
        if (integer) return quoted(column);
        return QStringLiteral("lower(%1 COLLATE \"C\")").arg(quoted(column));
    }
    // One array parameter, which the server parses and plans far faster than hundreds of
    // placeholders.
    QString keysCondition(size_t) const override {
        return quoted(kRowKey) + QStringLiteral(" = ANY(?)");
    }
    void bindKeys(Statement& s, const int64_t* keys, size_t n, size_t) const override {
        QByteArray list("{");
        for (size_t i = 0; i < n; ++i) {
            if (i) list += ',';
            list += QByteArray::number(qlonglong(keys[i]));
        }
        list += '}';
        s.bindText(1, list);
    }
    bool textHoldsNul() const override { return false; }

    // A lost connection is made again before the next statement; what was prepared on it
    // is prepared again.
    void ensureConnected() {
        if (!conn_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
        settle();
        abandonCopy();
        if (PQstatus(conn_) == CONNECTION_OK) return;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) throw networkError();
        ++generation_;
        setup();
    }

    // The server reports both settings when a connection starts; a round trip is spent
    // only where one differs.
    void setup() {
        catalog_.clear();
        const char* encoding = PQparameterStatus(conn_, "client_encoding");
        const char* quoting = PQparameterStatus(conn_, "standard_conforming_strings");
        if (encoding && std::strcmp(encoding, "UTF8") == 0 && quoting &&
            std::strcmp(quoting, "on") == 0)
            return;
        Result r(
            PQexec(conn_, "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on"));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw mapPgError(conn_, r.get());
    }

    std::unique_ptr<Statement> prepare(const QString& sql) override {
        ensureConnected();
        return std::make_unique<PgStatement>(*this, sql);
    }

    Result execScript(const QByteArray& sql) {
        ensureConnected();
        readAlong_.reset();
        catalog_.clear();  // a script may change the tables
        if (beginPending_) {
            // The turn first, alone: a script's own failure is not a busy database.
            beginPending_ = false;
            const QByteArray turnScript = QByteArray(kBeginSql) + "; " + turnSql();
            Result turn(PQexec(conn_, turnScript.constData()));
            if (!turn || PQresultStatus(turn.get()) != PGRES_TUPLES_OK) {
                const DbError e =
                    lockWaitRanOut(turn.get()) ? busyError() : mapPgError(conn_, turn.get());
                rollbackQuietly();
                throw e;
            }
        }
        Result r(PQexec(conn_, sql.constData()));
        const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw mapPgError(conn_, r.get());
        return r;
    }

    void exec(const QString& sql) override { execScript(sql.toUtf8()); }

    // The write turn is asked for with the transaction's first statement, in the same round
    // trip; a transaction that runs none asks for nothing.
    void beginWrite() override {
        ensureConnected();
        beginPending_ = true;
    }
    static constexpr const char* kBeginSql = "BEGIN";
    QByteArray turnSql() const {
        return QByteArray("SELECT pg_advisory_xact_lock(") + kWriteLockKey + ')';
    }
    // The write turn not had within the busy time.
    DbError busyError() const { return engineError(err::FileInUse, shown_); }

    void commit() override {
        ensureConnected();
        if (beginPending_) {  // nothing was written
            beginPending_ = false;
            return;
        }
        // COMMIT of a transaction a failure ended rolls back without saying so.
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
            rollbackQuietly();
            throw DbError(err::Generic,
                          QStringLiteral("The transaction was rolled back after a failure."));
        }
        execScript("COMMIT");
    }

    void rollback() override {
        if (beginPending_) {
            beginPending_ = false;
            return;
        }
        if (!conn_ || !inTransaction()) return;
        execScript("ROLLBACK");
    }
    void rollbackQuietly() noexcept {
        settle();
        abandonCopy();
        beginPending_ = false;
        if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            Result(PQexec(conn_, "ROLLBACK"));
    }

    bool inTransaction() override {
        if (beginPending_) return true;
        settle();
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
        const auto s = PQtransactionStatus(conn_);
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }
    // Every statement outside one reads what is committed when it starts; inside one, the
    // reads see one state of the database, so rows read ahead stay as they are.
    bool readsAhead() const override { return true; }
    void beginRead() override {
        exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }
    void endRead() override {
        if (inTransaction()) exec(QStringLiteral("COMMIT"));
    }
    bool holdsCursors() const override { return true; }

    std::unique_ptr<Cursor> openCursor(const QByteArray& name, Statement& declareStatement,
                                       int firstRows, int moreRows) override {
        auto& declare = static_cast<PgStatement&>(declareStatement);
        ensureConnected();
        auto cursor = std::make_unique<PgCursor>(*this, name, firstRows, moreRows, generation_);
        adopt(cursor.get());
        std::vector<const char*> values(size_t(declare.paramCount_), nullptr);
        for (size_t i = 0; i < values.size() && i < declare.params_.size(); ++i)
            if (declare.params_[i]) values[i] = declare.params_[i]->constData();
        const bool begin = beginPending_;
        beginPending_ = false;
        const bool own = !begin && PQtransactionStatus(conn_) == PQTRANS_IDLE;
        // The write turn the caller asked for (or a read-only transaction of the cursor's
        // own, whose end keeps the rows on the server), the declaration and the first fetch
        // go in one round trip.
        if (PQenterPipelineMode(conn_) != 1) throw networkError();
        int queries = 0, turnAt = -1;
        if (begin) {
            PQsendQueryParams(conn_, kBeginSql, 0, nullptr, nullptr, nullptr, nullptr, 0);
            PQsendQueryParams(conn_, turnSql().constData(), 0, nullptr, nullptr, nullptr, nullptr,
                              0);
            turnAt = 1;
            queries = 2;
        }
        if (own) {
            PQsendQueryParams(conn_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr,
                              nullptr, nullptr, nullptr, 0);
            ++queries;
        }
        PQsendQueryParams(conn_, declare.sql_.constData(), declare.paramCount_, nullptr,
                          values.data(), nullptr, nullptr, 0);
        ++queries;
        if (own) {
            PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
            ++queries;
        }
        sendFetch(*cursor, queries);
        const int failedAt = settle();
        if (cursor->failed_) {
            const DbError e = *cursor->failed_;
            cursor->done_ = true;
            if (begin && failedAt <= turnAt)
                rollbackQuietly();  // the transaction never began as the caller asked
            else if (own && PQstatus(conn_) == CONNECTION_OK &&
                     PQtransactionStatus(conn_) != PQTRANS_IDLE)
                Result(PQexec(conn_, "ROLLBACK"));
            throw e;
        }
        return cursor;
    }

    // Asks for a cursor's next batch after `before` queries already in the pipeline (0: in
    // a pipeline of its own); read back by settle().
    void sendFetch(PgCursor& cursor, int before = 0) {
        if (before == 0) {
            settle();
            if (!conn_ || PQstatus(conn_) != CONNECTION_OK || PQenterPipelineMode(conn_) != 1) {
                cursor.failed_ = networkError();
                return;
            }
        }
        const QByteArray sql =
            "FETCH " + QByteArray::number(cursor.asked_) + " FROM " + cursor.name_;
        PQsendQueryParams(conn_, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(conn_);
        pipeline_ = {&cursor, before + 1, before};
    }

    // Closes a cursor without waiting for the server's answer; read back by settle().
    // Inside a transaction the close has a savepoint of its own: a cursor that is gone (its
    // transaction was rolled back) must not end the one now open.
    void sendClose(const PgCursor& cursor) {
        settle();
        if (cursor.generation_ != generation_ || !conn_ || PQstatus(conn_) != CONNECTION_OK) return;
        const bool inside = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
        if (PQenterPipelineMode(conn_) != 1) return;
        const QByteArray sql = QByteArray("CLOSE ") + cursor.name_;
        auto send = [this](const char* text) {
            PQsendQueryParams(conn_, text, 0, nullptr, nullptr, nullptr, nullptr, 0);
        };
        if (inside) send("SAVEPOINT vt_close");
        send(sql.constData());
        if (inside) send("RELEASE SAVEPOINT vt_close");
        PQpipelineSync(conn_);
        pipeline_ = {nullptr, inside ? 3 : 1, -1, inside};
    }

    // The answers of `queries` statements sent in one pipeline, read up to its sync point:
    // the first failure, and the result of the statement at `keepAt` when it succeeded.
    struct PipelineAnswers {
        Result kept, failed;
        int failedAt = -1;
        bool lost = false;  // the connection broke on the way
    };
    PipelineAnswers readPipeline(int queries, int keepAt) noexcept {
        PipelineAnswers a;
        for (int q = 0; q < queries; ++q) {
            while (PGresult* r = PQgetResult(conn_)) {
                Result owned(r);
                const auto st = PQresultStatus(r);
                if (st == PGRES_FATAL_ERROR && !a.failed) {
                    a.failed = std::move(owned);
                    a.failedAt = q;
                } else if (q == keepAt && (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)) {
                    a.kept = std::move(owned);
                }
            }
            if (PQstatus(conn_) == CONNECTION_BAD) {
                a.lost = true;
                return a;
            }
        }
        for (;;) {  // up to the sync point
            Result r(PQgetResult(conn_));
            if (!r || PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
        }
        PQexitPipelineMode(conn_);
        return a;
    }

    // Reads the answers of a pipeline sent and not yet read, so the connection is free for
    // the next statement; a fetch's batch (or its failure) goes to its cursor. Returns which
    // query failed first, -1 for none.
    int settle() noexcept {
        if (pipeline_.queries == 0 || !conn_) return -1;
        const Pipeline p = pipeline_;
        pipeline_ = {};
        PipelineAnswers a = readPipeline(p.queries, p.fetchAt);
        Result& rows = a.kept;
        Result& failed = a.failed;
        const int failedAt = a.failedAt;
        const bool lost = a.lost;
        if (failed && p.closeGuarded && !lost && PQtransactionStatus(conn_) == PQTRANS_INERROR)
            Result(PQexec(conn_, "ROLLBACK TO SAVEPOINT vt_close; RELEASE SAVEPOINT vt_close"));
        if (PgCursor* c = p.cursor) {
            if (lost) {
                c->failed_ = networkError();
            } else if (failed) {
                // Reading behind a table lock ran out of time: the database is busy.
                c->failed_ =
                    lockWaitRanOut(failed.get()) ? busyError() : mapPgError(conn_, failed.get());
            } else if (!rows) {
                c->failed_ = networkError();
            } else {
                if (PQntuples(rows.get()) < c->asked_) c->done_ = true;
                c->ready_ = std::move(rows);
            }
            if (c->failed_) c->done_ = true;
        }
        return failedAt;
    }

    // COPY in its binary form: every value goes as its length and its bytes, so nothing in
    // a value is ever read as part of a statement. One COPY takes every batch of a table:
    // the batches go out without waiting, and the server answers once, at the end.
    bool appendsInBulk() const override { return true; }
    void appendRows(const QString& table, const QStringList& columns,
                    const std::vector<bool>& integer, const std::vector<FieldValue>& values,
                    bool last) override {
        if (columns.isEmpty() || (values.empty() && !copying_)) return;
        QByteArray data;
        auto put32 = [&data](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) data += char((v >> shift) & 0xff);
        };
        if (!copying_) {
            data.append("PGCOPY\n\xff\r\n\0", 11);
            put32(0);  // flags
            put32(0);  // header extension length
        }
        const size_t n = size_t(columns.size());
        data.reserve(data.size() + qsizetype(values.size()) * 24);
        for (size_t at = 0; at < values.size(); at += n) {
            data += char(n >> 8);
            data += char(n & 0xff);
            for (size_t c = 0; c < n; ++c) {
                const FieldValue& v = values[at + c];
                if (!v) {
                    put32(0xffffffffu);
                    continue;
                }
                if (integer[c]) {
                    bool ok = false;
                    const qlonglong number = v->trimmed().toLongLong(&ok);
                    if (!ok) {
                        abandonCopy();
                        throw engineError(
                            err::TypeConversion,
                            QStringLiteral("invalid input syntax for type bigint: \"%1\"").arg(*v));
                    }
                    put32(8);
                    put32(uint32_t(uint64_t(number) >> 32));
                    put32(uint32_t(uint64_t(number) & 0xffffffffu));
                    continue;
                }
                const QByteArray utf8 = v->toUtf8();
                put32(uint32_t(utf8.size()));
                data += utf8;
            }
        }
        if (!copying_) {
            QStringList names;
            for (const QString& c : columns) names << quoted(c);
            const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN (FORMAT binary)")
                                       .arg(quoted(table), names.join(QLatin1String(", ")))
                                       .toUtf8();
            ensureConnected();
            Result start(PQexec(conn_, sql.constData()));
            if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
                throw mapPgError(conn_, start.get());
            copying_ = true;
        }
        if (last) {
            data += char(0xff);  // the trailer: a field count of -1
            data += char(0xff);
        }
        if (PQputCopyData(conn_, data.constData(), int(data.size())) != 1) {
            abandonCopy();
            throw networkError();
        }
        if (!last) return;
        copying_ = false;
        if (PQputCopyEnd(conn_, nullptr) != 1) throw networkError();
        Result done(PQgetResult(conn_));
        while (Result more{PQgetResult(conn_)}) {
        }
        check(done);
    }
    // Ends a transfer whose last rows never came: the server refuses it, and the
    // transaction fails with it.
    void abandonCopy() noexcept {
        if (!copying_) return;
        copying_ = false;
        if (!conn_ || PQputCopyEnd(conn_, "the rows were not all given") != 1) return;
        while (Result r{PQgetResult(conn_)}) {
        }
    }

    int64_t totalChanges() override { return changes_; }
    int64_t lastInsertKey() override { return lastKey_; }

    int64_t changeCounter() override {
        try {
            if (!counter_) counter_ = prepare(QStringLiteral("SELECT n FROM ") + kChangeTable);
            counter_->reset();
            if (!counter_->step()) return -1;
            const int64_t n = counter_->int64(0);
            counter_->reset();
            return n;
        } catch (const DbError&) {
            return -1;
        }
    }

    bool changeCounterIsExact() const override { return true; }

    // The counter goes in the same pipeline as a read that needs no write turn; the read's
    // rows wait in the statement for its steps.
    int64_t changeCounterBefore(Statement& query) override {
        auto& s = static_cast<PgStatement&>(query);
        ensureConnected();
        if (beginPending_ || !s.select_ || s.utility_ || s.res_) return changeCounter();
        std::vector<const char*> values(size_t(s.paramCount_), nullptr);
        for (size_t i = 0; i < values.size() && i < s.params_.size(); ++i)
            if (s.params_[i]) values[i] = s.params_[i]->constData();
        const bool prepared = s.preparedIn_ == generation_ && !s.name_.isEmpty();
        if (!prepared) s.name_ = "vt" + QByteArray::number(++names_);
        if (PQenterPipelineMode(conn_) != 1) throw networkError();
        const QByteArray counterSql = "SELECT n FROM " + kChangeTable.toUtf8();
        PQsendQueryParams(conn_, counterSql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (!prepared)
            PQsendPrepare(conn_, s.name_.constData(), s.sql_.constData(), s.paramCount_, nullptr);
        PQsendQueryPrepared(conn_, s.name_.constData(), s.paramCount_, values.data(), nullptr,
                            nullptr, 0);
        PQpipelineSync(conn_);
        const int mainAt = prepared ? 1 : 2;
        Result counter, main, failed;
        int failedAt = -1;
        bool lost = false;
        for (int q = 0; q <= mainAt; ++q) {
            while (PGresult* r = PQgetResult(conn_)) {
                Result owned(r);
                const auto st = PQresultStatus(r);
                if (st == PGRES_FATAL_ERROR && !failed) {
                    failed = std::move(owned);
                    failedAt = q;
                } else if (st == PGRES_TUPLES_OK) {
                    (q == 0 ? counter : main) = std::move(owned);
                }
            }
            if (PQstatus(conn_) == CONNECTION_BAD) {
                lost = true;
                break;
            }
        }
        if (lost) throw networkError();
        for (;;) {  // up to the sync point
            Result r(PQgetResult(conn_));
            if (!r || PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
        }
        PQexitPipelineMode(conn_);
        // A database without the counter table: the read runs on its own at its first step.
        if (failed && failedAt == 0) return -1;
        if (failed) {
            if (lockWaitRanOut(failed.get())) throw busyError();
            throw mapPgError(conn_, failed.get());
        }
        if (!main) throw networkError();
        if (!prepared) s.preparedIn_ = generation_;
        s.res_ = std::move(main);
        s.row_ = -1;
        if (!counter || PQntuples(counter.get()) == 0) return -1;
        return std::strtoll(PQgetvalue(counter.get(), 0, 0), nullptr, 10);
    }

    // The tables and their columns, read in one query and kept until a script runs or the
    // connection is made again. No tables is never kept: another station may create them.
    struct TableColumns {
        QString table;
        std::vector<Column> columns;
    };
    const std::vector<TableColumns>& catalog() {
        if (!catalog_.empty()) return catalog_;
        static const char* const sql =
            "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), (SELECT "
            "pg_get_constraintdef(k.oid) FROM pg_constraint k WHERE k.conrelid = c.oid AND "
            "k.conname = 'len:' || a.attname) FROM pg_class c LEFT JOIN pg_attribute a ON "
            "a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped WHERE c.relnamespace = "
            "current_schema()::regnamespace AND c.relkind IN ('r', 'p') AND c.relname <> "
            "'vantrope_changes' ORDER BY c.oid, a.attnum";
        static const QRegularExpression lengthRe(QStringLiteral("<=\\s*(\\d+)"));
        std::vector<TableColumns> out;
        auto add = [&out](const QString& table, const FieldValue& column, const QString& type,
                          const FieldValue& check) {
            if (out.empty() || out.back().table != table) out.push_back({table, {}});
            if (!column) return;
            Column c;
            c.name = *column;
            c.integer = type == QLatin1String("bigint") || type == QLatin1String("integer");
            if (check) {
                const auto m = lengthRe.match(*check);
                if (m.hasMatch()) c.length = m.captured(1).toInt();
            }
            out.back().columns.push_back(c);
        };
        if (!withTables_.isEmpty() && !inTransaction()) {
            // Both reads in one round trip, as one simple query of two statements.
            const Result tables = readAlong(sql);
            auto text = [&tables](int row, int col) -> FieldValue {
                if (PQgetisnull(tables.get(), row, col)) return std::nullopt;
                return QString::fromUtf8(PQgetvalue(tables.get(), row, col),
                                         PQgetlength(tables.get(), row, col));
            };
            for (int row = 0; row < PQntuples(tables.get()); ++row)
                add(*text(row, 0), text(row, 1), text(row, 2).value_or(QString()), text(row, 3));
        } else {
            auto s = prepare(QLatin1String(sql));
            while (s->step())
                add(*s->value(0), s->value(1), s->value(2).value_or(QString()), s->value(3));
        }
        catalog_ = std::move(out);
        return catalog_;
    }

    void readWithTables(const QString& sql) override { withTables_ = sql.toUtf8(); }

    // Runs `sql` and the read asked for with the tables in one simple query; keeps the
    // second one's rows, when it ran, for its statement.
    Result readAlong(const char* sql) {
        ensureConnected();
        const QByteArray along = std::exchange(withTables_, QByteArray());
        const QByteArray both = QByteArray(sql) + ";\n" + along;
        if (PQsendQuery(conn_, both.constData()) != 1) throw networkError();
        Result first(PQgetResult(conn_));
        Result second(PQgetResult(conn_));
        while (Result more{PQgetResult(conn_)}) {
        }
        if (!first || PQresultStatus(first.get()) != PGRES_TUPLES_OK)
            throw lockWaitRanOut(first.get()) ? busyError() : mapPgError(conn_, first.get());
        // A failed second read is run again, and fails, as its caller runs it.
        if (second && PQresultStatus(second.get()) == PGRES_TUPLES_OK) {
            readAlongSql_ = along;
            readAlong_ = std::move(second);
        }
        return first;
    }
    // The rows kept for `sql`, read a moment ago in the tables' round trip; taken once.
    Result takeReadAlong(const QByteArray& sql) {
        if (!readAlong_ || sql != readAlongSql_) return {};
        readAlongSql_.clear();
        return std::move(readAlong_);
    }

    void forgetTables() override { catalog_.clear(); }

    QStringList tables() override {
        QStringList out;
        for (const TableColumns& t : catalog()) out << t.table;
        return out;
    }

    std::vector<Column> columns(const QString& table) override {
        for (const TableColumns& t : catalog())
            if (t.table == table) return t.columns;
        return {};
    }

    QString createTable(const QString& table, const QStringList& defs) override {
        // The change counter and its function come with the first table. The counter moves
        // once per transaction that changes anything: one row updated per statement would
        // grow a chain of row versions through a long transaction. The trigger's condition
        // keeps the function (and loading its language into a new connection) out of a
        // transaction already counted, as the program's own writes count themselves.
        return QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS %1 (n bigint NOT NULL); "
                   "INSERT INTO %1 SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM %1); "
                   "CREATE OR REPLACE FUNCTION vantrope_count_change() RETURNS trigger "
                   "LANGUAGE plpgsql AS $f$ BEGIN "
                   "IF current_setting('vantrope.counted', true) IS DISTINCT FROM "
                   "txid_current()::text THEN UPDATE %1 SET n = n + 1; "
                   "PERFORM set_config('vantrope.counted', txid_current()::text, true); END IF; "
                   "RETURN NULL; END $f$; "
                   "CREATE TABLE %2 (%3 bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, %4); "
                   "CREATE TRIGGER %5 AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %2 "
                   "FOR EACH STATEMENT WHEN (%6) EXECUTE FUNCTION vantrope_count_change()")
            .arg(kChangeTable, quoted(table), quoted(kRowKey), defs.join(QLatin1String(", ")),
                 quoted(table + QStringLiteral(" changes")), QLatin1String(kNotCounted));
    }
    QString textColumn(const QString& col, std::optional<int> length) override {
        if (!length) return quoted(col) + QLatin1String(" text");
        return QStringLiteral("%1 text CONSTRAINT %2 CHECK (length(%1) <= %3)")
            .arg(quoted(col), quoted(QLatin1String("len:") + col))
            .arg(*length);
    }
    QString integerColumn(const QString& col) override {
        return quoted(col) + QLatin1String(" bigint");
    }
    QString createIndex(const QString& name, bool unique, const QString& table,
                        const QStringList& keys) override {
        QStringList k;
        for (const QString& key : keys) k << u'(' + key + QLatin1String(") NULLS FIRST");
        // Rows that sort alike are read in the order they were added; the row key at the
        // end lets the index serve that whole order.
        if (!unique) k << quoted(kRowKey);
        return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoted(name), quoted(table),
                 k.join(QLatin1String(", ")));
    }

    QStringList explain(const QString& sql, const std::vector<QByteArray>& binds) override {
        auto s = prepare(QLatin1String("EXPLAIN ") + sql);
        for (size_t i = 0; i < binds.size(); ++i) s->bindText(int(i + 1), binds[i]);
        QStringList plan;
        while (s->step()) plan << s->value(0).value_or(QString());
        return plan;
    }

    void close() override {
        counter_.reset();
        copying_ = false;
        pipeline_ = {};
        for (PgCursor* c : cursors_) c->owner_ = nullptr;
        cursors_.clear();
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
    }
    void adopt(PgCursor* c) { cursors_.push_back(c); }
    void settleFor(const PgCursor* c) {
        if (pipeline_.cursor == c) settle();
    }
    void forget(PgCursor* c) {
        if (pipeline_.cursor == c) settle();
        cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c), cursors_.end());
    }

    // Runs a statement; inside a transaction under a savepoint of its own, so that a failed
    // statement leaves the transaction as it was (as a file's engine does) and the caller
    // may go on or roll back.
    Result run(PgStatement& s) {
        ensureConnected();
        readAlong_.reset();  // kept for the statement that was to come next, which did not
        std::vector<const char*> values(size_t(s.paramCount_), nullptr);
        for (size_t i = 0; i < values.size() && i < s.params_.size(); ++i)
            if (s.params_[i]) values[i] = s.params_[i]->constData();
        const bool prepared = s.preparedIn_ == generation_ && !s.name_.isEmpty();
        if (!prepared) s.name_ = "vt" + QByteArray::number(++names_);
        const bool begin = beginPending_;
        beginPending_ = false;
        const bool inside = begin || PQtransactionStatus(conn_) == PQTRANS_INTRANS;
        // A read needs no way back (it changes nothing, and a read that fails has lost the
        // connection); nor does a statement of a whole transaction.
        const bool guarded = inside && !s.select_ && !whole_;
        if (prepared && !guarded && !begin) {
            Result r(PQexecPrepared(conn_, s.name_.constData(), s.paramCount_, values.data(),
                                    nullptr, nullptr, 0));
            if (lockWaitRanOut(r.get()) && (s.select_ || s.counters_)) throw busyError();
            check(r);
            return r;
        }
        // A transaction that begins with a change counts itself in the same round trip, so
        // that no trigger function runs for it.
        const bool counts = begin && !s.select_;
        // The write turn, count, savepoint, preparation, statement and release go in one
        // round trip.
        if (PQenterPipelineMode(conn_) != 1) throw networkError();
        if (begin) {
            PQsendQueryParams(conn_, kBeginSql, 0, nullptr, nullptr, nullptr, nullptr, 0);
            PQsendQueryParams(conn_, turnSql().constData(), 0, nullptr, nullptr, nullptr, nullptr,
                              0);
        }
        if (counts) {
            PQsendQueryParams(conn_, kCountSql, 0, nullptr, nullptr, nullptr, nullptr, 0);
            PQsendQueryParams(conn_, kCountedSql, 0, nullptr, nullptr, nullptr, nullptr, 0);
        }
        if (guarded)
            PQsendQueryParams(conn_, "SAVEPOINT vt_statement", 0, nullptr, nullptr, nullptr,
                              nullptr, 0);
        if (!prepared)
            PQsendPrepare(conn_, s.name_.constData(), s.sql_.constData(), s.paramCount_, nullptr);
        PQsendQueryPrepared(conn_, s.name_.constData(), s.paramCount_, values.data(), nullptr,
                            nullptr, 0);
        if (guarded)
            PQsendQueryParams(conn_, "RELEASE SAVEPOINT vt_statement", 0, nullptr, nullptr, nullptr,
                              nullptr, 0);
        PQpipelineSync(conn_);
        const int turnAt = begin ? 1 : -1;
        const int begunAt = begin ? turnAt + (counts ? 2 : 0) : -1;  // the transaction's start
        const int mainAt = begunAt + 1 + (guarded ? 1 : 0) + (prepared ? 0 : 1);
        const int queries = mainAt + 1 + (guarded ? 1 : 0);
        PipelineAnswers a = readPipeline(queries, mainAt);
        Result& main = a.kept;
        Result& failed = a.failed;
        const int failedAt = a.failedAt;
        const bool lost = a.lost;
        if (lost) throw networkError();
        if (failed) {
            // Waiting for the write turn, for the counters (the change counter's too) or to
            // read past a table lock ran out of time.
            const bool busy = lockWaitRanOut(failed.get()) &&
                              ((begin && failedAt <= begunAt) || s.select_ || s.counters_);
            DbError e = busy ? busyError() : mapPgError(conn_, failed.get());
            if (const char* state = PQresultErrorField(failed.get(), PG_DIAG_SQLSTATE);
                state && std::strcmp(state, "42501") == 0)
                e = DbError(
                    e.number(),
                    QStringLiteral("%1: the %2 privilege is needed")
                        .arg(e.description(),
                             QString::fromUtf8(s.sql_.left(s.sql_.indexOf(' '))).toUpper()));
            if (begin && failedAt <= begunAt)
                rollbackQuietly();  // the transaction never began as the caller asked
            else if (guarded)
                Result(PQexec(
                    conn_, "ROLLBACK TO SAVEPOINT vt_statement; RELEASE SAVEPOINT vt_statement"));
            throw e;
        }
        if (!prepared) s.preparedIn_ = generation_;
        if (!main) throw networkError();
        count(main.get());
        return std::move(main);
    }

    void check(const Result& r) {
        const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw mapPgError(conn_, r.get());
        count(r.get());
    }
    void count(PGresult* r) {
        const char* n = PQcmdTuples(r);
        if (n && *n) {
            // A cursor's moves and fetches count rows too, but change none.
            const char* status = PQcmdStatus(r);
            if (status && std::strncmp(status, "SELECT", 6) != 0 &&
                std::strncmp(status, "FETCH", 5) != 0 && std::strncmp(status, "MOVE", 4) != 0)
                changes_ += std::atoll(n);
        }
    }
    void noteInsert(int64_t key) { lastKey_ = key; }
    void refreshStatistics() override { exec(QStringLiteral("ANALYZE")); }
    void createChangeTracking(const QString& table, const QString& key,
                              const QStringList& compared) override;

    QString compareCondition(const QString& column, const QString& op, bool text) const override {
        // Letter case folds as the file's NOCASE folds it: ASCII only, bytes compared.
        if (text)
            return QStringLiteral(
                       "(lower(CAST(%1 AS text) COLLATE \"C\") %2 lower(CAST(? AS "
                       "text) COLLATE \"C\"))")
                .arg(quoted(column), op);
        return QStringLiteral("(%1 %2 ?)").arg(quoted(column), op);
    }
    QString likeCondition(const QString& column) const override {
        // Letter case folds as the program folds it, whatever the database's own character
        // classes (a database made with LC_CTYPE C folds ASCII only).
        return QStringLiteral("(CAST(%1 AS text) COLLATE \"und-x-icu\" ~* ?)").arg(quoted(column));
    }
    QVariant likeValue(const QString& pattern) const override { return jetPatternRegex(pattern); }
    QString orderKey(const QString& key, bool descending) const override {
        // Null sorts below every value, as in the file.
        return key +
               (descending ? QLatin1String(" DESC NULLS LAST") : QLatin1String(" NULLS FIRST"));
    }
    // A server's sort has no order of its own among rows alike.
    bool tiesNeedRowKey() const override { return true; }
    void setWholeTransaction(bool whole) override { whole_ = whole; }

  private:
    PGconn* conn_;
    QString shown_;  // the location, for messages
    bool beginPending_ = false;
    uint64_t generation_ = 1;
    bool whole_ = false;
    uint64_t names_ = 0;
    int64_t changes_ = 0;
    int64_t lastKey_ = 0;
    std::unique_ptr<Statement> counter_;
    std::vector<TableColumns> catalog_;
    QByteArray withTables_;  // the read to send with the tables' read
    QByteArray readAlongSql_;
    Result readAlong_;
    // A pipeline of a walk's cursor (a fetch, or a close) sent and not yet read.
    struct Pipeline {
        PgCursor* cursor = nullptr;  // whose batch it brings
        int queries = 0;             // answers to read before the sync point
        int fetchAt = -1;            // which of them is the fetch
        bool closeGuarded = false;   // a close under a savepoint of its own
    };
    Pipeline pipeline_;
    bool copying_ = false;            // a COPY waits for its next rows
    std::vector<PgCursor*> cursors_;  // the walks' cursors open on this connection
};

PgCursor::~PgCursor() {
    if (!owner_) return;
    owner_->forget(this);
    if (!done_) owner_->sendClose(*this);  // a walk left before its end
}

size_t PgCursor::fetch(std::vector<FieldValue>& values) {
    if (!owner_) throw DbError(err::Generic, QStringLiteral("The database is not open."));
    owner_->settleFor(this);  // the batch on its way arrives
    if (!ready_ && !failed_) {
        if (done_) return 0;
        owner_->sendFetch(*this);
        owner_->settleFor(this);
    }
    if (failed_) {
        const DbError e = *failed_;
        failed_.reset();
        done_ = true;
        throw e;
    }
    const Result batch = std::move(ready_);
    // The next batch is asked for before this one is read; after the last the cursor is
    // closed.
    if (!done_) {
        asked_ = moreRows_;
        owner_->sendFetch(*this);
    } else {
        owner_->sendClose(*this);
    }
    const int rows = PQntuples(batch.get()), columns = PQnfields(batch.get());
    values.reserve(values.size() + size_t(rows) * size_t(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values.push_back(PQgetisnull(batch.get(), r, c)
                                 ? FieldValue()
                                 : FieldValue(QString::fromUtf8(PQgetvalue(batch.get(), r, c),
                                                                PQgetlength(batch.get(), r, c))));
    return size_t(rows);
}

PgStatement::PgStatement(PgBackend& owner, const QString& sql) : owner_(owner) {
    utility_ = sql.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive);
    insert_ = sql.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive);
    // A cursor's declaration and fetches read, as a SELECT does: no savepoint around them.
    select_ = sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive) ||
              sql.startsWith(QLatin1String("DECLARE"), Qt::CaseInsensitive) ||
              sql.startsWith(QLatin1String("FETCH"), Qt::CaseInsensitive);
    counters_ = sql.startsWith(QLatin1String("UPDATE \"Header\""));
    QString text = utility_ ? sql : serverPlaceholders(sql, paramCount_);
    if (insert_) text += QStringLiteral(" RETURNING ") + quoted(kRowKey);
    sql_ = text.toUtf8();
}

bool PgStatement::step() {
    if (!res_ && paramCount_ == 0 && !utility_) res_ = owner_.takeReadAlong(sql_);
    if (!res_) {
        if (utility_) {
            res_ = owner_.execScript(sql_);
        } else {
            res_ = owner_.run(*this);
            if (insert_) {
                if (PQntuples(res_.get()) > 0)
                    owner_.noteInsert(std::strtoll(PQgetvalue(res_.get(), 0, 0), nullptr, 10));
                row_ = PQntuples(res_.get());
                return false;
            }
        }
        row_ = -1;
    }
    ++row_;
    return row_ < PQntuples(res_.get());
}

// The counter moves once per transaction, as the store's own change counter does: one row
// updated per record would grow a chain of row versions in a long import. The function
// runs as the owner of the tables (the role that first served the book), so a station's
// role needs no rights on them; its search path is the schema they were made in.
void PgBackend::createChangeTracking(const QString& table, const QString& key,
                                     const QStringList& compared) {
    QString schema = QStringLiteral("public");
    {
        const std::unique_ptr<Statement> q = prepare(QStringLiteral("SELECT current_schema()"));
        if (q->step()) schema = q->value(0).value_or(schema);
    }
    QStringList changed;
    for (const QString& c : compared)
        changed << QStringLiteral("OLD.%1 IS DISTINCT FROM NEW.%1").arg(quoted(c));
    const QString num = quoted(key);
    auto version = [&](const QString& row, const char* deleted) {
        return QStringLiteral(
                   "INSERT INTO vantrope_card_versions VALUES (%1.%2, t, %3) ON CONFLICT "
                   "(record_number) DO UPDATE SET token = EXCLUDED.token, deleted = "
                   "EXCLUDED.deleted;")
            .arg(row, num, QLatin1String(deleted));
    };
    exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS vantrope_card_sync (token bigint NOT NULL);"
             "INSERT INTO vantrope_card_sync SELECT 0 WHERE NOT EXISTS "
             "(SELECT 1 FROM vantrope_card_sync);"
             "CREATE TABLE IF NOT EXISTS vantrope_card_versions (record_number bigint "
             "PRIMARY KEY, token bigint NOT NULL, deleted boolean NOT NULL);"
             "CREATE INDEX IF NOT EXISTS vantrope_card_versions_token ON "
             "vantrope_card_versions (token);"
             "CREATE OR REPLACE FUNCTION vantrope_card_change() RETURNS trigger "
             "LANGUAGE plpgsql SECURITY DEFINER SET search_path = %5, pg_temp "
             "AS $f$ DECLARE t bigint; mark text; BEGIN "
             "mark := current_setting('vantrope.card_token', true); "
             "IF mark IS NOT NULL AND mark <> '' AND split_part(mark, ':', 1) = "
             "txid_current()::text THEN t := split_part(mark, ':', 2)::bigint; "
             "ELSE UPDATE vantrope_card_sync SET token = token + 1 RETURNING token INTO t; "
             "PERFORM set_config('vantrope.card_token', txid_current()::text || ':' || t, "
             "true); END IF; "
             "IF TG_OP = 'DELETE' THEN IF OLD.%1 IS NOT NULL THEN %2 END IF; "
             "ELSIF TG_OP = 'INSERT' THEN IF NEW.%1 IS NOT NULL THEN %3 END IF; "
             "ELSE IF OLD.%1 IS NOT NULL AND OLD.%1 IS DISTINCT FROM NEW.%1 THEN %2 END IF; "
             "IF NEW.%1 IS NOT NULL THEN %3 END IF; END IF; "
             "RETURN NULL; END $f$;"
             "CREATE OR REPLACE TRIGGER vantrope_card_insert_delete AFTER INSERT OR DELETE "
             "ON %6 FOR EACH ROW EXECUTE FUNCTION vantrope_card_change();"
             "CREATE OR REPLACE TRIGGER vantrope_card_update AFTER UPDATE ON %6 "
             "FOR EACH ROW WHEN (%4) EXECUTE FUNCTION vantrope_card_change();")
             .arg(num, version(QStringLiteral("OLD"), "true"),
                  version(QStringLiteral("NEW"), "false"), changed.join(QLatin1String(" OR ")),
                  quoted(schema), quoted(table)));
}

}  // namespace

std::unique_ptr<Backend> openPostgresBackend(const QString& location) {
    // Any case of the scheme names a server; the library reads it in lower case only.
    const qsizetype schemeEnd = location.indexOf(QLatin1String("://"));
    const QString uri = location.left(schemeEnd).toLower() + location.mid(schemeEnd);
    const QString shown = shownLocation(location);
    const QByteArray conninfo = uri.toUtf8();
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        QString why = QString::fromUtf8(error ? error : "").simplified();
        PQfreemem(error);
        throw DbError(
            err::InvalidPath,
            QStringLiteral("%1 is not a valid location: %2").arg(shown, why.replace(uri, shown)));
    }
    bool password = false;
    QByteArray serverOptions;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
        if (std::strcmp(o->keyword, "options") == 0 && o->val) serverOptions = o->val;
    }
    PQconninfoFree(options);
    // A location is stored in the settings file and shown in messages: no secret in it.
    if (password)
        throw DbError(err::CannotOpen,
                      QStringLiteral("the location holds a password: keep it in ~/.pgpass or "
                                     "PGPASSWORD instead"));
    // Every wait for a lock (a row, a table, the write turn) gives up after the busy time a
    // file waits, whatever the statement; a statement busy with its own work is not cut.
    // A location (or PGOPTIONS) that sets its own lock_timeout keeps it: an office may give
    // its server another busy time.
    if (serverOptions.isEmpty()) serverOptions = qgetenv("PGOPTIONS");
    if (!serverOptions.contains("lock_timeout"))
        serverOptions += " -c lock_timeout=" + QByteArray::number(std::max(1, busyTimeoutMs()));
    const char* keywords[] = {"dbname", "options", nullptr};
    const char* values[] = {conninfo.constData(), serverOptions.constData(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn) throw DbError(err::CannotOpen, QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(conn)).simplified();
        PQfinish(conn);
        throw DbError(err::CannotOpen, why);
    }
    // The server's notices ("already exists, skipping") are not the program's messages.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    auto backend = std::make_unique<PgBackend>(conn, shown);
    backend->setup();
    return backend;
}

}  // namespace vt
