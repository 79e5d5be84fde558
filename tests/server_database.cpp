/*
 * Makes throwaway PostgreSQL databases for tests and gives tests plain connections to them.
 * Administrative statements go through run, which opens a fresh connection to the maintenance
 * database for a single statement and closes it again. A ServerDatabase creates its database in
 * the constructor and drops it in the destructor, while location_ is what Run hands to a
 * short-lived ServerConnection. Failed connections and statements in run and ServerConnection
 * surface as std::runtime_error.
 */
#include "server_database.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <stdexcept>
#include <string>

namespace vt::test {

namespace {

QString maintenanceLocation() {
    const QByteArray uri = qgetenv("VANTROPE_TEST_PG");
    if (uri.isEmpty())
        throw std::runtime_error(
            "VANTROPE_TEST_PG is not set: run the tests through scripts/test, or as "
            "scripts/pg-test-server ctest ...");
    return QString::fromUtf8(uri);
}

void run(const std::string& sql) {
    PGconn* c = PQconnectdb(maintenanceLocation().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("test server: " + why);
    }
    PGresult* r = PQexec(c, sql.c_str());
    // Only statements that return no rows pass here; a SELECT would be reported as failed, unlike
    // in ServerConnection::Exec.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("test server: " + sql + ": " + why);
}

}  // namespace

QString serverLocation(const QString& database) {
    QString uri = maintenanceLocation();
    const qsizetype at = uri.indexOf(QLatin1String("/postgres"));
    if (at < 0) throw std::runtime_error("VANTROPE_TEST_PG must name the database postgres");
    return uri.replace(at, 9, u'/' + database);
}

ServerDatabase::ServerDatabase(const QString& options) {
    static std::atomic<int> counter{0};
    // Process 4711 gets vt_4711_1, then vt_4711_2, so tests running in parallel processes do not
    // collide. Lower-case letters, digits and underscores need no quoting in SQL.
    name_ = QStringLiteral("vt_%1_%2").arg(::getpid()).arg(++counter);
    location_ = serverLocation(name_);
    run("CREATE DATABASE " + name_.toStdString() + " " + options.toStdString());
}

ServerDatabase::~ServerDatabase() {
    // An exception leaving a destructor would end the whole test process.
    try {
        run("DROP DATABASE IF EXISTS " + name_.toStdString() + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

}  // namespace vt::test

namespace vt::test {

void ServerDatabase::Administer(const QString& sql) {
    run(sql.toStdString());
}

void ServerDatabase::CutConnections() const {
    PGconn* c = PQconnectdb(maintenanceLocation().toUtf8().constData());
    const std::string sql =
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
        name_.toStdString() + "'";
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
}

void ServerDatabase::MakeReadOnly() const {
    // The default is read when a session starts, so connections already open keep writing.
    run("ALTER DATABASE " + name_.toStdString() + " SET default_transaction_read_only = on");
}

}  // namespace vt::test

namespace vt::test {

void ServerDatabase::Run(const QString& sql) const {
    ServerConnection(location_).Exec(sql);
}

ServerConnection::ServerConnection(const QString& location)
    : conn_(PQconnectdb(location.toUtf8().constData())) {
    if (PQstatus(static_cast<PGconn*>(conn_)) != CONNECTION_OK)
        throw std::runtime_error(std::string("test server: ") +
                                 PQerrorMessage(static_cast<PGconn*>(conn_)));
}

ServerConnection::~ServerConnection() {
    PQfinish(static_cast<PGconn*>(conn_));
}

void ServerConnection::Exec(const QString& sql) {
    PGresult* r = PQexec(static_cast<PGconn*>(conn_), sql.toUtf8().constData());
    const auto st = PQresultStatus(r);
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + sql.toStdString() + ": " + why);
}

}  // namespace vt::test
