// The command line against a server as an office runs one: failures that leave nothing
// claimed, waits that end, reasons shown, secrets kept out of sight; and the same faults
// on a file where they apply.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/location_text.h"
#include "platform/prepared.h"
#include "platform/test_util.h"
#include "qstring_printer.h"
#include "run_vantrope.h"
#include "server_database.h"
#include "store/station.h"

using namespace vt;
using namespace vt::test;

namespace {

// Every run here is the clerk's unless another user is named, with its settings in `config`.
Ran runVantrope(const QTemporaryDir& config, const QStringList& args,
                const QString& user = QStringLiteral("CLERK")) {
    return test::runVantrope(config.path(), args, user);
}

// Runs statements on a file as another program would.
void onFile(const QString& path, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(h);
}

class Office : public ::testing::TestWithParam<StoreKind> {
  protected:
    Ran run(QStringList args) {
        return runVantrope(config, args << QStringLiteral("--dir") << folder.folder());
    }
    // A header value as `header` prints it.
    QString header(const QString& name) {
        for (const QString& line : run({"header"}).out.split(u'\n'))
            if (line.section(u'\t', 0, 0) == name) return line.section(u'\t', 1);
        return {};
    }
    int rows() { return int(run({"records"}).out.count(u'\n')) - 1; }
    QTemporaryDir config;
    SharedFolder folder{GetParam()};
};

// A store that fails part-way through an import (a full disk on the server, any failure
// on a file): the counters committed with the kept records match them, and the user hears
// how many were kept.
TEST_P(Office, ImportFailingPartWayKeepsCountersWithTheRows) {
    ASSERT_EQ(run({"create"}).code, 0);
    if (folder.server) {
        folder.server->Run(QStringLiteral(
            "CREATE FUNCTION fill() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
            "NEW.\"Surname\" = 'Boom' THEN RAISE EXCEPTION 'could not extend file' USING "
            "ERRCODE = '53100'; END IF; RETURN NEW; END $$; CREATE TRIGGER fill BEFORE "
            "INSERT ON \"Records\" FOR EACH ROW EXECUTE FUNCTION fill()"));
    } else {
        onFile(folder.path(),
               "CREATE TRIGGER fill BEFORE INSERT ON Records WHEN NEW.Surname = 'Boom' BEGIN "
               "SELECT RAISE(ABORT, 'no room'); END");
    }
    const QString csv = folder.dir.filePath(QStringLiteral("in.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Adams\nBrown\nBoom\nCarter\n");
    f.close();
    const Ran r = run({"import", "--delimited", csv, "--map", "Surname"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("\n2 Records Were Imported Before The Failure\n")))
        << r.err.toStdString();
    if (folder.server) {
        EXPECT_TRUE(r.err.startsWith(
            QStringLiteral("There Is Insufficient Disk Space\nTo Perform This Operation\n")));
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QStringLiteral("2"));
    // The number the failed record was given went back with it.
    EXPECT_EQ(run({"add", "Surname=Later"}).out, QStringLiteral("3\n"));
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(Stores, Office, ::testing::Values(StoreKind::File, StoreKind::Server),
                         StoreParamName());

// ---- the server only -------------------------------------------------------------------

class ServerOffice : public ::testing::Test {
  protected:
    Ran run(QStringList args, const QString& location = {}) {
        return runVantrope(config, args << QStringLiteral("--dir")
                                        << (location.isEmpty() ? server.location() : location));
    }
    // A login of this test's own: roles belong to the whole server, which tests running at
    // the same time share.
    static QString role(const char* base) {
        return QStringLiteral("%1_%2")
            .arg(QLatin1String(base))
            .arg(QCoreApplication::applicationPid());
    }
    // The database's location for that login.
    QString as(const char* base) const {
        QString l = server.location();
        return l.replace(QStringLiteral("//vantrope@"), QStringLiteral("//%1@").arg(role(base)));
    }
    // `grants` names the login as %1.
    void addRole(const char* base, const QString& grants) {
        ServerDatabase::Administer(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role(base)));
        ServerDatabase::Administer(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role(base)));
        server.Run(QString(grants).replace(QLatin1String("%1"), role(base)));
    }
    void TearDown() override {
        for (const char* base : {"clerk", "reader"}) {
            try {
                server.Run(QStringLiteral("DROP OWNED BY %1").arg(role(base)));
            } catch (const std::exception&) {
            }
        }
    }
    QTemporaryDir config;
    ServerDatabase server;
};

// A clear that leaves locks in place is no success: the reason, exit 1, and the locks as
// they stand.
TEST_F(ServerOffice, ClearingLocksThatCannotBeClearedFails) {
    ASSERT_EQ(run({"create"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=Smith"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=Adams"}).code, 0);
    const QString lockBoth = QStringLiteral(
        "UPDATE \"Records\" SET \"Locked_Flag\" = CASE \"Record_Number\" WHEN 1 THEN 'JSMITH' "
        "ELSE 'MJONES' END");
    struct Case {
        const char* what;
        std::function<QString()> arrange;  // the location to clear from
        const char* reason;
    };
    std::unique_ptr<ServerConnection> holder;
    const Case cases[] = {
        {"a role without UPDATE",
         [&] {
             addRole("clerk",
                     QStringLiteral("GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO %1; "
                                    "GRANT UPDATE ON \"Header\" TO %1"));
             return as("clerk");
         },
         "the UPDATE privilege is needed"},
        {"a row another transaction holds",
         [&] {
             holder = std::make_unique<ServerConnection>(server.location());
             holder->Exec(
                 QStringLiteral("BEGIN; SELECT * FROM \"Records\" WHERE "
                                "\"Record_Number\" = 2 FOR UPDATE"));
             return server.location();
         },
         "The Current Record Is Locked By Another User."},
        {"a read-only database",
         [&] {
             server.MakeReadOnly();
             return server.location();
         },
         "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Run(lockBoth);
        const QString location = c.arrange();
        const Ran r = run({"locks", "--clear"}, location);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << r.err.toStdString();
        holder.reset();
        const QString left = run({"locks"}).out;
        EXPECT_FALSE(left.isEmpty());
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("the locks that stand:\n") + left))
            << r.err.toStdString();
    }
}

// The location with a short busy time, so a wait that gives up ends soon.
QString shortBusyTime(const QString& location) {
    return location + QStringLiteral("&options=-c%20lock_timeout%3D100");
}

// A table lock held all along: every command gives up after the busy time with the busy
// message, instead of waiting for the lock to go.
TEST_F(ServerOffice, ATableLockHeldMakesCommandsGiveUpNotWait) {
    ASSERT_EQ(run({"create"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=Smith"}).code, 0);
    const QString busy = shortBusyTime(server.location());
    for (const char* table : {"Records", "Header"}) {
        ServerConnection holder(server.location());
        holder.Exec(QStringLiteral("BEGIN; LOCK TABLE \"%1\" IN ACCESS EXCLUSIVE MODE").arg(table));
        const std::vector<QStringList> commands =
            table == QLatin1String("Records") ? std::vector<QStringList>{{"records"},
                                                                         {"add", "Surname=Late"},
                                                                         {"header"},
                                                                         {"locks"}}
                                              : std::vector<QStringList>{{"add", "Surname=Late"}};
        for (const QStringList& command : commands) {
            SCOPED_TRACE(table + QString(u' ' + command.join(u' ')).toStdString());
            const Ran r = run(command, busy);
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains(QLatin1String("database already in use")))
                << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QLatin1String("Locked By Another User")));
        }
    }
    EXPECT_EQ(run({"records"}).out.count(u'\n'), 2);
}

// A station that waits past the busy time is told the database is busy when another
// station holds the write turn or a table, and that the record is locked only when a row
// is held; nothing is written either way.
TEST_F(ServerOffice, ABusyDatabaseIsNotALockedRecord) {
    ASSERT_EQ(run({"create"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=Smith"}).code, 0);
    const QString busy = shortBusyTime(server.location());
    const struct {
        const char* what;
        const char* hold;
        QStringList command;
        const char* message;
    } cases[] = {
        {"write turn, add",
         "SELECT pg_advisory_xact_lock(1449291380)",
         {"add", "Surname=Late"},
         "Couldn't use '"},
        {"write turn, edit",
         "SELECT pg_advisory_xact_lock(1449291380)",
         {"edit", "1", "Surname=Late"},
         "Couldn't use '"},
        {"write turn, delete",
         "SELECT pg_advisory_xact_lock(1449291380)",
         {"delete", "1"},
         "Couldn't use '"},
        {"counters",
         "LOCK TABLE \"Header\" IN EXCLUSIVE MODE",
         {"add", "Surname=Late"},
         "Couldn't use '"},
        {"the row",
         "SELECT * FROM \"Records\" WHERE \"Record_Number\" = 1 FOR UPDATE",
         {"edit", "1", "Surname=Late"},
         "The Current Record Is Locked By Another User."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConnection holder(server.location());
        holder.Exec(QStringLiteral("BEGIN; ") + QLatin1String(c.hold));
        const Ran r = run(c.command, busy);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        const bool rowHeld = QLatin1String(c.what) == QLatin1String("the row");
        EXPECT_EQ(r.err.contains(QLatin1String("Locked By Another User")), rowHeld)
            << r.err.toStdString();
    }
    EXPECT_EQ(run({"records"}).out.count(u'\n'), 2);
    EXPECT_EQ(run({"records"}).out.section(u'\n', 1, 1).section(u'\t', 3, 3),
              QStringLiteral("Smith"));
    EXPECT_EQ(run({"locks"}).out, QString());
}

// Stations that all saw one value race to change it with `edit --expect`, all released at
// once from behind the write turn: exactly one wins, and every other is told the truth
// (the record changed since it was shown, or who holds it), never a lock that nobody
// holds and never nothing. No change is lost.
TEST_F(ServerOffice, ACompareAndSetRaceTellsEveryLoserWhy) {
    ASSERT_EQ(run({"create"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=Race", "Comments=v0"}).code, 0);
    // Long enough that no station gives up while the others take their turns.
    const QString patient =
        server.location() + QStringLiteral("&options=-c%20lock_timeout%3D60000");
    auto db = Database::Open(server.location());
    auto parked = [&db] {
        Stmt s(*db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                   "current_database() AND wait_event = 'advisory'"));
        s.step();
        return s->value(0).value_or(QString()).toInt();
    };
    constexpr int kStations = 6;
    const struct {
        const char* what;
        bool oneTag;  // every station under the same lock tag, as one login runs them all
    } cases[] = {{"one tag", true}, {"a tag each", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.Run(
            QStringLiteral("UPDATE \"Records\" SET \"Comments\" = 'v0', \"Locked_Flag\" = ''"));
        ServerConnection turn(server.location());
        turn.Exec(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(1449291380)"));
        std::vector<std::unique_ptr<QProcess>> stations;
        for (int i = 0; i < kStations; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(test::vantropeEnvironment(
                config.path(),
                c.oneTag ? QStringLiteral("CLERK") : QStringLiteral("CLERK%1").arg(i)));
            p->start(QStringLiteral(VANTROPE_BINARY),
                     {"edit", "1", "--expect", "Comments=v0", "Comments=v1", "--dir", patient});
            ASSERT_TRUE(p->waitForStarted());
            stations.push_back(std::move(p));
        }
        // Every station has read the record and waits for the turn to take its lock.
        for (;;) {
            if (parked() == kStations) break;
            const bool ended = std::any_of(stations.begin(), stations.end(), [](const auto& p) {
                return p->state() == QProcess::NotRunning;
            });
            ASSERT_FALSE(ended) << "a station ended before it waited for the turn";
            QThread::msleep(10);
        }
        turn.Exec(QStringLiteral("COMMIT"));
        int won = 0;
        for (auto& p : stations) {
            ASSERT_TRUE(p->waitForFinished(120000));
            const QString err = QString::fromUtf8(p->readAllStandardError()).trimmed();
            if (p->exitCode() == 0) {
                ++won;
                continue;
            }
            EXPECT_EQ(p->exitCode(), 1);
            EXPECT_TRUE(err.contains(QLatin1String("changed since you"), Qt::CaseInsensitive) ||
                        err.contains(QLatin1String("This record is currently locked by CLERK")))
                << err.toStdString();
            EXPECT_FALSE(err.contains(QLatin1String("Locked By Another User")))
                << err.toStdString();
        }
        EXPECT_EQ(won, 1);
        const QString row = run({"records"}).out.section(u'\n', 1, 1);
        EXPECT_TRUE(row.contains(QLatin1String("\tv1\t"))) << row.toStdString();
        EXPECT_EQ(run({"locks"}).out, QString());
    }
}

// Every transaction that changes the book moves the change counter once, whether the
// program counted it itself (a transaction that begins with a change) or the tables'
// trigger did (one that begins with a read, or another program's); one that changes
// nothing moves it not at all.
TEST_F(ServerOffice, EveryChangingTransactionMovesTheChangeCounterOnce) {
    ASSERT_EQ(run({"create"}).code, 0);
    ASSERT_EQ(run({"add", "Surname=First"}).code, 0);
    auto db = Database::Open(server.location());
    auto counter = [&db] {
        Stmt s(*db, QStringLiteral("SELECT n FROM vantrope_changes"));
        s.step();
        return s->value(0).value_or(QString()).toLongLong();
    };
    const struct {
        const char* what;
        std::function<void()> change;
        int moves;
    } cases[] = {
        {"add",
         [&] {
             EXPECT_EQ(run({"add", "Surname=Second"}).code, 0);
         },
         1},
        {"edit (the lock, then the save)",
         [&] {
             EXPECT_EQ(run({"edit", "1", "Comments=changed"}).code, 0);
         },
         2},
        {"delete",
         [&] {
             EXPECT_EQ(run({"delete", "2"}).code, 0);
         },
         1},
        {"another program",
         [&] {
             server.Run(
                 QStringLiteral("UPDATE \"Records\" SET \"Comments\" = 'x'; UPDATE "
                                "\"Header\" SET \"XF1\" = \"XF1\""));
         },
         1},
        {"records", [&] { EXPECT_EQ(run({"records"}).code, 0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long long before = counter();
        c.change();
        EXPECT_EQ(counter() - before, c.moves);
    }
}

// Neither an upper-case scheme nor a password gets a secret into any message; a location
// with a password is refused whatever the case of its scheme.
TEST_F(ServerOffice, PasswordInALocationIsRefusedAndNeverShown) {
    ASSERT_EQ(run({"create"}).code, 0);
    const QString plain = server.location();
    const QString rest = plain.mid(plain.indexOf(QLatin1String("://")));
    const QString withPassword =
        QString(rest).replace(QStringLiteral("//vantrope@"), QStringLiteral("//vantrope:s3cr3t@"));
    const QString locations[] = {
        QStringLiteral("POSTGRESQL") + withPassword,
        QStringLiteral("Postgresql") + withPassword,
        QStringLiteral("postgresql") + withPassword,
        QStringLiteral("POSTGRES") + rest + QStringLiteral("&password=s3cr3t"),
    };
    QTemporaryDir folder;
    for (const QString& location : locations) {
        SCOPED_TRACE(location.toStdString());
        for (const QStringList& command :
             {QStringList{"records", "--dir", location},
              QStringList{"add", "Surname=X", "--dir", location},
              QStringList{"copy", "--from", location, "--to", folder.path()},
              QStringList{"copy", "--from", folder.path(), "--to", location},
              QStringList{"create", "--dir", location}}) {
            const Ran r = runVantrope(config, command);
            EXPECT_EQ(r.code, 1);
            EXPECT_FALSE(QString(r.out + r.err).contains(QLatin1String("s3cr3t")))
                << r.err.toStdString();
        }
        const Ran r = runVantrope(config, {"records", "--dir", location});
        EXPECT_TRUE(r.err.contains(QLatin1String("holds a password"))) << r.err.toStdString();
    }
    // Any case of the scheme names the server.
    EXPECT_EQ(runVantrope(config, {"records", "--dir", QStringLiteral("PostgreSQL") + rest}).code,
              0);
}

TEST(ShownLocation, PasswordsReadAsStars) {
    const struct {
        const char* location;
        const char* shown;
    } cases[] = {
        {"postgresql://ann:pw@db.example/book", "postgresql://ann:***@db.example/book"},
        {"POSTGRES://ann:p@w@db/book?sslmode=require",
         "POSTGRES://ann:***@db/book?sslmode=require"},
        {"postgresql://ann@db/book?password=pw&sslmode=require",
         "postgresql://ann@db/book?password=***&sslmode=require"},
        {"postgresql:///book?host=/run/pg", "postgresql:///book?host=/run/pg"},
        {"/home/ann/book:pw@x", "/home/ann/book:pw@x"},  // a folder is shown as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownLocation(QString::fromUtf8(c.location)), QString::fromUtf8(c.shown));
}

// Whatever stops a location being used, the user is told why under the give-up message.
TEST_F(ServerOffice, TheReasonALocationCannotBeUsedIsShown) {
    const QString plain = server.location();
    QTemporaryDir nowhere;
    struct Case {
        const char* what;
        QString location;
        std::function<void()> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"server down",
         QString(plain).replace(plain.section(u'=', -1), nowhere.path()),
         {},
         "No such file or directory"},
        {"unknown database",
         serverLocation(QStringLiteral("no_such_book")),
         {},
         "database \"no_such_book\" does not exist"},
        {"a bad option",
         plain + QStringLiteral("&colour=blue"),
         {},
         "invalid URI query parameter: \"colour\""},
        {"no tables", plain, {}, "the database holds no Vantrope tables"},
        {"unrelated tables", plain,
         [&] { server.Run(QStringLiteral("CREATE TABLE invoices (id int)")); },
         "the database holds no Vantrope tables"},
        {"tables of another shape", plain,
         [&] {
             server.Run(QStringLiteral(
                 "CREATE TABLE \"Records\" (\"Record_Number\" int, \"Surname\" text); "
                 "CREATE TABLE \"Header\" (\"Record_Count\" int); INSERT INTO \"Header\" "
                 "VALUES (0)"));
         },
         "the database holds no Vantrope tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.arrange) c.arrange();
        const Ran r = run({"records"}, c.location);
        EXPECT_EQ(r.code, 1);
        // The message ends the output, the reason on the one line under it.
        const QStringList lines = r.err.split(u'\n');
        ASSERT_GE(lines.size(), 3) << r.err.toStdString();
        EXPECT_EQ(lines[lines.size() - 3],
                  QStringLiteral("Without a database Vantrope is unable to continue."));
        EXPECT_TRUE(lines[lines.size() - 2].contains(QLatin1String(c.reason)))
            << r.err.toStdString();
        EXPECT_EQ(lines.back(), QString());
        EXPECT_FALSE(r.err.contains(QLatin1String("Row_Key"))) << r.err.toStdString();
    }
}

// A station's login with exactly the privileges the README lists does all of a station's
// work.
TEST_F(ServerOffice, TheListedPrivilegesAreEnough) {
    ASSERT_EQ(run({"create"}).code, 0);
    addRole("clerk",
            QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC; GRANT USAGE ON SCHEMA public "
                           "TO %1; GRANT SELECT, INSERT, UPDATE, DELETE ON \"Records\" TO "
                           "%1; GRANT SELECT, UPDATE ON \"Header\", vantrope_changes TO %1"));
    const QString clerk = as("clerk");
    EXPECT_EQ(run({"add", "Surname=Adams"}, clerk).out, QStringLiteral("1\n"));
    EXPECT_EQ(run({"add", "Surname=Brown"}, clerk).out, QStringLiteral("2\n"));
    EXPECT_EQ(run({"edit", "1", "Surname=Abbot"}, clerk).code, 0);
    EXPECT_EQ(run({"delete", "2"}, clerk).code, 0);
    server.Run(QStringLiteral("UPDATE \"Records\" SET \"Locked_Flag\" = 'JSMITH'"));
    EXPECT_EQ(run({"locks", "--clear"}, clerk).out, QStringLiteral("1\n"));
    const Ran r = run({"records"}, clerk);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("Abbot")));
    EXPECT_TRUE(run({"header"}, clerk).out.startsWith(QStringLiteral("Record_Count\t1\n")));
}

// Creating where the login may not: the server's reason, not a disk's.
TEST_F(ServerOffice, CreatingWithoutThePrivilegeSaysWhichIsMissing) {
    addRole("reader", QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    const Ran r = run({"create"}, as("reader"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("permission denied for schema public")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("write protected"))) << r.err.toStdString();
}

// A value a server cannot hold is refused by name, and nothing is copied.
TEST_F(ServerOffice, CopyRefusesAValueTheServerCannotHold) {
    QTemporaryDir folder;
    ASSERT_EQ(runVantrope(config, {"create", "--dir", folder.path()}).code, 0);
    for (const char* name : {"Surname=Adams", "Surname=Brown", "Surname=Clark"})
        ASSERT_EQ(runVantrope(config, {"add", name, "--dir", folder.path()}).code, 0);
    onFile(folder.filePath(QStringLiteral("VANTROPE.MDB")),
           "UPDATE Records SET Comments = 'before' || char(0) || 'after' WHERE Record_Number = 2");
    const Ran r = runVantrope(config, {"copy", "--from", folder.path(), "--to", server.location()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QLatin1String("Record 2: its Comments holds a NUL character")))
        << r.err.toStdString();
    EXPECT_EQ(run({"records"}).out.count(u'\n'), 1);
}

// An empty database whose extra fields differ from the source's is refused, naming both.
TEST_F(ServerOffice, CopyRefusesATargetWithOtherExtraFields) {
    QTemporaryDir folder;
    ASSERT_EQ(
        runVantrope(config, {"create", "--extra", "Birthday:10", "--dir", folder.path()}).code, 0);
    ASSERT_EQ(runVantrope(config, {"add", "Surname=Adams", "--dir", folder.path()}).code, 0);
    ASSERT_EQ(run({"create", "--extra", "Pet:8"}).code, 0);
    const QString before = run({"header"}).out;
    const Ran r = runVantrope(config, {"copy", "--from", folder.path(), "--to", server.location()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("(Pet:8) differ from those of")) &&
                r.err.contains(QLatin1String("(Birthday:10)")))
        << r.err.toStdString();
    EXPECT_EQ(run({"header"}).out, before);
    EXPECT_EQ(run({"add", "Extra_Field_1=Rex"}).code, 0);
}

// On a database whose character classes are C's, letter case still folds beyond ASCII.
TEST(ServerLocale, FindFoldsCaseWhateverTheDatabaseLocale) {
    QTemporaryDir config;
    ServerDatabase server(QStringLiteral("TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'"));
    auto run = [&](QStringList args) {
        return runVantrope(config, args << QStringLiteral("--dir") << server.location());
    };
    ASSERT_EQ(run({"create"}).code, 0);
    for (const char* name : {"Surname=Müller", "Surname=MÜLLER", "Surname=Mueller"})
        ASSERT_EQ(run({"add", QString::fromUtf8(name)}).code, 0);
    for (const char* word : {"MÜLLER", "müller", "Müller"}) {
        SCOPED_TRACE(word);
        const Ran r = run({"find", QString::fromUtf8(word)});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.count(u'\n'), 2) << r.out.toStdString();
    }
}

}  // namespace
