#pragma once

#include <QString>

namespace vt::test {

// Where a test's shared database lives: a file in a temporary folder, or a database of its
// own on the throwaway server that scripts/pg-test-server starts.
enum class StoreKind { File, Server };

// A new, empty database on the test server, dropped (whoever is still connected) when the
// object goes. Throws when no server was given in VANTROPE_TEST_PG, so that a run without
// one fails instead of passing over the server's cases.
class ServerDatabase {
  public:
    // `options`: what CREATE DATABASE takes after the name (e.g. a locale).
    explicit ServerDatabase(const QString& options = {});
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    // The postgresql:// location of the database.
    const QString& location() const { return location_; }
    // Runs a statement as the server's administrator in the maintenance database.
    static void Administer(const QString& sql);
    // Ends every connection to this database, as a lost network or a restarted server does.
    void CutConnections() const;
    // New connections may read but not write, as on a server in recovery.
    void MakeReadOnly() const;
    // Runs statements in this database as the administrator, on a connection of their own.
    void Run(const QString& sql) const;

  private:
    QString name_, location_;
};

// A connection of the test's own to a server database, for holding locks or transactions
// open while the program runs.
class ServerConnection {
  public:
    explicit ServerConnection(const QString& location);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    void Exec(const QString& sql);

  private:
    void* conn_;
};

// The location of another database on the same server (for the maintenance database,
// "postgres").
QString serverLocation(const QString& database);

}  // namespace vt::test
