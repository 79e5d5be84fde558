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
    ServerDatabase();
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

  private:
    QString name_, location_;
};

// The location of another database on the same server (for the maintenance database,
// "postgres").
QString serverLocation(const QString& database);

}  // namespace vt::test
