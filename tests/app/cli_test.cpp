/*
 * Drives the built vantrope program as a child process and judges it from outside, by exit status,
 * standard output, standard error and the files it leaves. The fixture gives each test a fresh
 * temporary folder that holds both the database and the settings folder, so successive runs in one
 * test share state only through what is stored there or on the server. Tests that need one
 * finished run go through run(); those that kill, overlap or time processes start QProcess
 * themselves with the same environment. As these tests expect it, status 0 is success, 1 a refused
 * operation and 2 a command line that cannot be used.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "file_integrity.h"
#include "platform/engine.h"
#include "qstring_printer.h"
#include "run_vantrope.h"
#include "server_database.h"

namespace {

// The moments at which stations are killed come from a fixed seed, printed with any
// failure; VANTROPE_TEST_SEED repeats or varies a run.
quint32 killSeed() {
    // ok is false when the variable is unset or is not a number, and then the fixed seed is used.
    // The test is on ok and not on the value, so a seed of 0 is honoured.
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VANTROPE_TEST_SEED").toUInt(&ok);
    return ok ? seed : 20261214u;
}

using Result = vt::test::Ran;

// Runs `vantrope` as a separate process with its own settings folder.
class Cli : public ::testing::Test {
  public:
    // Each call is a whole process of its own: nothing survives from one call to the next except
    // what the program stored. The user name matters only to tests that tell stations apart.
    Result run(QStringList args, const QString& user = QStringLiteral("TESTER")) {
        return vt::test::runVantrope(config(), args, user);
    }
    // For tests that start the process themselves: it is built from the same settings folder as
    // run() uses, so both kinds of run see one configuration.
    QProcessEnvironment env(const QString& user) {
        return vt::test::vantropeEnvironment(config(), user);
    }
    // The fixture never creates this folder, which lets a test prove that no settings were written
    // by checking that it does not exist.
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    // The file that create makes in the test's folder; tests open it directly to set up locks or
    // to check its integrity.
    QString db() const { return dir.path() + QStringLiteral("/VANTROPE.MDB"); }
    QStringList d() const { return {QStringLiteral("--dir"), dir.path()}; }
    // Removed with all its contents when the fixture goes, and the test framework builds a new
    // fixture for each test.
    QTemporaryDir dir;
};

// `vantrope` started with no command from an empty folder; a run that has not ended in
// time (a window waiting for an answer) is killed and counts as not finished.
struct Started {
    // Assert this first: when it is false, the other members describe a process that was killed
    // here and not one that ended by itself.
    bool finished;
    bool crashed;
    int code;
    QString out, err;
};

Started startInEmptyFolder(const QString& folder, const QStringList& args,
                           const QProcessEnvironment& env) {
    // Succeeds on a folder that is already there and does not empty it, so several runs can share
    // one folder and a single check at the end covers them all.
    QDir().mkpath(folder);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(VANTROPE_BINARY), args);
    const bool finished = p.waitForFinished(15000);
    if (!finished) {
        // The second wait lets the killed process really end, so its exit status and output are
        // settled before they are read and QProcess is not destroyed while running.
        p.kill();
        p.waitForFinished();
    }
    return {finished, p.exitStatus() == QProcess::CrashExit, p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Help and version print and end, even where a window could open, and leave no trace:
// no settings file, nothing in the folder they were started from.
TEST_F(Cli, HelpAndVersionPrintAndTouchNothing) {
    const QString cwd = dir.path() + QStringLiteral("/cwd");
    QProcessEnvironment e = env(QStringLiteral("TESTER"));
    // The offscreen platform lets a window open without a display. A run that wrongly started the
    // window would wait until the time limit and fail on finished, rather than fail for want of a
    // screen.
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("VANTROPE_SPLASH_MS"), QStringLiteral("0"));
    // Qt can complain on standard error when this variable names no usable folder, and the help
    // run must leave standard error empty.
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const QStringList commands = {"create", "records",   "header", "add",     "edit",   "delete",
                                  "locks",  "list",      "find",   "enhance", "lookup", "import",
                                  "export", "mailmerge", "print",  "copy"};
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        SCOPED_TRACE(option.toStdString());
        const Started r = startInEmptyFolder(cwd, {option}, e);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, QString());
        const QStringList lines = r.out.split(u'\n');
        for (const QString& command : commands) {
            // A command's help line is two blanks, its name and a blank. The closing blank stops a
            // name from matching a longer word that begins with it, and exactly one match catches
            // both a missing and a repeated entry.
            const auto line = std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
                return l.startsWith(QStringLiteral("  ") + command + u' ');
            });
            EXPECT_EQ(line, 1) << command.toStdString();
        }
    }
    const Started r = startInEmptyFolder(cwd, {QStringLiteral("--version")}, e);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("Vantrope v1.3\n"));
    // Both spellings of help and the version run shared this folder, so these two checks cover all
    // three runs.
    EXPECT_TRUE(QDir(cwd).isEmpty());
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/config")).exists());
}

// No command and no display: one line that says why and what to do instead, status 2,
// and no settings file written.
TEST_F(Cli, NoCommandAndNoDisplayExplainsItself) {
    QProcessEnvironment e = env(QStringLiteral("TESTER"));
    // The platform variable goes too, since a value such as offscreen would let the window open
    // with no display at all.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(QString::fromLatin1(name));
    const QString cwd = dir.path() + QStringLiteral("/cwd");
    const Started r = startInEmptyFolder(cwd, {}, e);
    ASSERT_TRUE(r.finished);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vantrope: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--help"))) << r.err.toStdString();
    EXPECT_TRUE(QDir(cwd).isEmpty());
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/config")).exists());
}

TEST_F(Cli, CreateHeaderAndRecords) {
    // The two extra fields take slots 1 and 2 in the order given, with lengths 10 and 8. The name
    // with an apostrophe and a blank must come back unchanged.
    Result r = run(QStringList{"create"} + d() +
                   QStringList{"--extra", "Birthday:10", "--extra", "Pet's name:8"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = run(QStringList{"header"} + d());
    QString expected = QStringLiteral(
        "Record_Count\t0\nNext_Record_Number\t1\nXF1\tBirthday\nXFL1\t10\nXF2\tPet's "
        "name\nXFL2\t8\n");
    // The header lists ten slots whether used or not. Slots 3 to 10 show the placeholder name and
    // length 0.
    for (int n = 3; n <= 10; ++n) expected += QStringLiteral("XF%1\t#NOT USED#\nXFL%1\t0\n").arg(n);
    EXPECT_EQ(r.out, expected);
    // A second create in the same folder is refused and leaves the first database in place: the
    // adds below still start at number 1 and still find its extra fields.
    r = run(QStringList{"create"} + d());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.isEmpty());

    EXPECT_EQ(
        run(QStringList{"add"} + d() + QStringList{"Surname=smith", "Comments=a\tb\\c\nd"}).out,
        QStringLiteral("1\n"));
    EXPECT_EQ(
        run(QStringList{"add"} + d() + QStringList{"Surname=Adams", "Extra_Field_1=1990-01-01"})
            .out,
        QStringLiteral("2\n"));
    // Nine characters for a field created with length 8: a well-formed command whose value is
    // refused, hence 1. The next two name a field that cannot be set or does not exist, which
    // makes the command line itself wrong, hence 2.
    r = run(QStringList{"add"} + d() + QStringList{"Extra_Field_2=123456789"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(run(QStringList{"add"} + d() + QStringList{"Record_Number=5"}).code, 2);
    EXPECT_EQ(run(QStringList{"add"} + d() + QStringList{"Nonsense=5"}).code, 2);
    r = run(QStringList{"records"} + d());
    const QStringList lines = r.out.split(u'\n');
    // The size also proves that the three refused adds stored nothing. It is an ASSERT because the
    // lines are indexed below.
    ASSERT_EQ(lines.size(), 4);  // heading, two rows, the final line end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Record_Number\tTitle\tFirst_Name\tSurname\t")));
    EXPECT_EQ(lines[0].split(u'\t').size(), 29);
    // Record 2 comes before record 1 because the order is by surname, Adams before smith, and not
    // by number.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2\t\t\tAdams\t")));
    // A tab, a backslash and a line end inside a value are written as backslash sequences, so a
    // record stays on one line and its columns can still be split at tabs.
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\ta\\tb\\\\c\\nd\t")));
    // Another sort for one run.
    r = run(QStringList{"records"} + d() + QStringList{"--sort", "Record_Number"});
    EXPECT_TRUE(r.out.split(u'\n')[1].startsWith(QStringLiteral("1\t")));
    EXPECT_EQ(run(QStringList{"records", "extra"} + d()).code, 2);
}

TEST_F(Cli, MissingDatabaseIsRefused) {
    const Result r = run(QStringList{"records"} + d());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Without a database Vantrope is unable to continue.")));
}

TEST_F(Cli, LocksListedAndCleared) {
    // The locks are written straight into the table, so two stations appear to hold records
    // without any station running.
    ASSERT_EQ(run(QStringList{"create"} + d()).code, 0);
    run(QStringList{"add"} + d() + QStringList{"Surname=Smith"});
    run(QStringList{"add"} + d() + QStringList{"Surname=Adams"});
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db().toUtf8().constData(), &h), SQLITE_OK);
    sqlite3_exec(h, "UPDATE Records SET Locked_Flag = 'JSMITH' WHERE Record_Number = 1", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(h, "UPDATE Records SET Locked_Flag = 'MJONES' WHERE Record_Number = 2", nullptr,
                 nullptr, nullptr);
    // Closed before the program runs, so this connection cannot stand in the way of the clearing
    // below.
    sqlite3_close(h);
    // Surname order again: Adams is record 2, so its lock is listed first. Clearing then prints
    // how many locks it took away.
    EXPECT_EQ(run(QStringList{"locks"} + d()).out, QStringLiteral("2\tMJONES\n1\tJSMITH\n"));
    EXPECT_EQ(run(QStringList{"locks", "--clear"} + d()).out, QStringLiteral("2\n"));
    EXPECT_EQ(run(QStringList{"locks"} + d()).out, QString());
}

// Several stations adding at once through the command line, each number handed out once
// and the counters exact.
void stationsAddAtOnce(Cli& cli, const QString& location, const QStringList& d) {
    ASSERT_EQ(cli.run(QStringList{"create"} + d).code, 0);
    const int stations = 4, each = 15;
    std::vector<std::unique_ptr<QProcess>> shells;
    for (int s = 0; s < stations; ++s) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(cli.env(QStringLiteral("ST%1").arg(s)));
        // Each shell adds its records one after another and stops at the first failure, so one
        // failed add shows in the shell's exit status. All shells are started before any is waited
        // for, so their adds overlap.
        p->start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "for i in $(seq %1); do \"%2\" add --dir \"%3\" Surname=S%4 || exit 1; done")
                      .arg(each)
                      .arg(QStringLiteral(VANTROPE_BINARY), location)
                      .arg(s)});
        shells.push_back(std::move(p));
    }
    // A number handed out twice collapses into one entry, so the size reaches 4 * 15 = 60 only if
    // every add printed a different number. The header must then say 60 records and 61 as the next
    // number.
    QSet<QString> numbers;
    for (auto& p : shells) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QString& n :
             QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            numbers << n;
    }
    EXPECT_EQ(numbers.size(), stations * each);
    const QString header = cli.run(QStringList{"header"} + d).out;
    EXPECT_TRUE(header.startsWith(QStringLiteral("Record_Count\t%1\nNext_Record_Number\t%2\n")
                                      .arg(stations * each)
                                      .arg(stations * each + 1)))
        << header.toStdString();
}

TEST_F(Cli, StationsAddingAtOnceNeverShareANumber) {
    stationsAddAtOnce(*this, dir.path(), d());
}

// The same command line on a server database.
class CliServer : public Cli {
  protected:
    // The counterpart of d() for the server; a test can use both and so compare the two stores.
    QStringList s() const { return {QStringLiteral("--dir"), server.location()}; }
    vt::test::ServerDatabase server;
};

TEST_F(CliServer, StationsAddingAtOnceNeverShareANumber) {
    stationsAddAtOnce(*this, server.location(), s());
}

// An office moves: a folder's database to a server and back, every record, lock, counter
// and extra field as it was; a target that holds records is refused and left alone.
TEST_F(CliServer, CopyMovesADatabaseToAServerAndBack) {
    ASSERT_EQ(run(QStringList{"create", "--extra", "Birthday:10", "--extra", "Pet:8"} + d()).code,
              0);
    // The mix of small and capital initials, a repeated surname and the accented one below make
    // differences in sort order between the two stores visible.
    for (const char* name : {"Surname=smith", "Surname=Adams", "Surname=brown", "Surname=Adams"})
        ASSERT_EQ(run(QStringList{"add", QString::fromUtf8(name), "Comments=a\tb"} + d()).code, 0);
    ASSERT_EQ(run(QStringList{"add", "Surname=Élan", "Extra_Field_1=1999-01-01"} + d()).code, 0);
    // Leaves records 1, 3, 4 and 5 with 6 as the next number. The gap shows whether a copy keeps
    // the numbers or deals them out afresh.
    ASSERT_EQ(run(QStringList{"delete", "2"} + d()).code, 0);
    {  // a station at the window holds record 3
        // The block closes the recordset and the database before the next command opens the file.
        // The field is set between Edit and Update, which stores it.
        auto file = vt::Database::Open(db());
        auto rs =
            file->OpenRecordset(QStringLiteral("SELECT * FROM Records WHERE Record_Number = 3"));
        rs->Edit();
        rs->SetField(QStringLiteral("Locked_Flag"), QStringLiteral("ALICE"));
        rs->Update();
    }
    const QString records = run(QStringList{"records"} + d()).out;
    const QString header = run(QStringList{"header"} + d()).out;
    // Without the lock in this snapshot, the comparisons below would say nothing about locks being
    // copied.
    ASSERT_TRUE(records.contains(QStringLiteral("ALICE")));

    Result r = run({"copy", "--from", dir.path(), "--to", server.location()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("4 Records Copied\n"));
    EXPECT_EQ(run(QStringList{"records"} + s()).out, records);
    EXPECT_EQ(run(QStringList{"header"} + s()).out, header);
    EXPECT_EQ(run(QStringList{"locks"} + s()).out, QStringLiteral("3\tALICE\n"));
    // The walks and look-ups give the same rows in the same order on both stores.
    for (const QStringList& command : {QStringList{"list"}, QStringList{"lookup", ""},
                                       QStringList{"lookup", "a"}, QStringList{"lookup", "É"}})
        EXPECT_EQ(run(command + s()).out, run(command + d()).out)
            << command.join(u' ').toStdString();
    // The copied counter goes on from the folder's last number, 5. This fifth record also lets the
    // refused copy below be seen to have changed nothing.
    EXPECT_EQ(run(QStringList{"add", "Surname=Next"} + s()).out, QStringLiteral("6\n"));

    r = run({"copy", "--from", dir.path(), "--to", server.location()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("already holds records"))) << r.err.toStdString();
    EXPECT_EQ(run(QStringList{"header"} + s()).out.section(u'\n', 0, 0),
              QStringLiteral("Record_Count\t5"));

    const QString back = dir.path() + QStringLiteral("/back");
    ASSERT_TRUE(QDir().mkpath(back));
    // Takes the extra record away again so that the rows match the snapshot before the way back.
    ASSERT_EQ(run(QStringList{"delete", "6"} + s()).code, 0);
    r = run({"copy", "--from", server.location(), "--to", back});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(run({"records", "--dir", back}).out, records);
    // Skips the two counter lines: the server has handed out number 6 since the snapshot, so its
    // next number has moved on. What is compared is the extra fields.
    EXPECT_EQ(run({"header", "--dir", back}).out.section(u'\n', 2), header.section(u'\n', 2));
}

TEST_F(Cli, StationKilledDuringASaveLeavesASoundFile) {
    const quint32 seed = killSeed();
    SCOPED_TRACE(testing::Message() << "VANTROPE_TEST_SEED=" << seed);
    QRandomGenerator moments(seed);
    ASSERT_EQ(run(QStringList{"create"} + d()).code, 0);
    for (int i = 0; i < 25; ++i) {
        QProcess p;
        p.setProcessEnvironment(env(QStringLiteral("VICTIM")));
        p.start(QStringLiteral(VANTROPE_BINARY),
                QStringList{"add"} + d() + QStringList{"Surname=Killed"});
        // The process number is known only once the child has started; signalling number 0 would
        // hit the test's own process group.
        p.waitForStarted();
        // From 2 ms up to just under 30 ms, drawn anew each round, so the kills fall at different
        // points of a run. How many records were saved depends on timing and is not checked.
        std::this_thread::sleep_for(std::chrono::microseconds(moments.bounded(2000, 30000)));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    EXPECT_EQ(vt::test::integrityOf(db()), QStringLiteral("ok"));
    // The file still takes new records and numbers them past everything handed out.
    const Result r = run(QStringList{"add"} + d() + QStringList{"Surname=After"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST_F(Cli, CreateRefusesALengthTheFormRefuses) {
    const struct {
        const char* extra;
        const char* message;
    } cases[] = {
        {"Birthday:10a", "Row 1 (Birthday): Length must be a number from 1 to 255"},
        {"Birthday:1000", "Row 1 (Birthday): Length must be a number from 1 to 255"},
        {"Birthday:", "Row 1 (Birthday): Length must be a number from 1 to 255"},
        {"Birthday:0", "Row 1 (Birthday): Length must be a number from 1 to 255"},
        {"Fax:20", "Row 1 (Fax): Fax is already a standard field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Two good fields go first, so the bad one is the third row and the expected text changes
        // from Row 1 to Row 3, as in "Row 3 (Fax): Fax is already a standard field".
        const Result r = run(QStringList{"create"} + d() +
                             QStringList{"--extra", "Pet:8", "--extra", "Car:20", "--extra",
                                         QString::fromUtf8(c.extra)});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, QString::fromUtf8(c.message).replace(QStringLiteral("Row 1"),
                                                              QStringLiteral("Row 3")) +
                             u'\n');
        // A refused create leaves no file, hidden ones included. The settings folder does not
        // count, as only files are listed. This also leaves the folder ready for the next case.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// A station that dies while creating leaves either nothing or a whole database under
// the database's name, never a half-made file that stops everyone else.
TEST_F(Cli, StationKilledWhileCreatingLeavesNothingHalfMade) {
    const quint32 seed = killSeed();
    SCOPED_TRACE(testing::Message() << "VANTROPE_TEST_SEED=" << seed);
    QRandomGenerator moments(seed);
    for (int i = 0; i < 20; ++i) {
        // A folder for each round, so every create starts with no database and no leftovers from
        // an earlier kill.
        const QString folder = dir.path() + QStringLiteral("/k%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess p;
        p.setProcessEnvironment(env(QStringLiteral("VICTIM")));
        p.start(QStringLiteral(VANTROPE_BINARY),
                {QStringLiteral("create"), QStringLiteral("--dir"), folder,
                 QStringLiteral("--extra"), QStringLiteral("Birthday:10")});
        p.waitForStarted();
        std::this_thread::sleep_for(std::chrono::microseconds(moments.bounded(1000, 150000)));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        const QStringList args{QStringLiteral("--dir"), folder};
        // With no file under the database's name, a new create must succeed despite anything the
        // killed one left beside it. With a file there, it is used as it is, and the header must
        // show a complete, empty database.
        if (!QFile::exists(folder + QStringLiteral("/VANTROPE.MDB"))) {
            ASSERT_EQ(run(QStringList{"create"} + args).code, 0);
        }
        const Result r = run(QStringList{"header"} + args);
        ASSERT_EQ(r.code, 0) << i << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Record_Count\t0\nNext_Record_Number\t1\n")));
    }
}

// A look-up with --dir is the command a word processor's macro runs for every look-up,
// and it runs lean; it still completes the settings file as every command does, finds the
// help file the settings' server would use without complaint, and reads the folder given.
TEST_F(Cli, LookUpWithADirReadsThatFolderWhateverTheSettingsName) {
    ASSERT_TRUE(QDir().mkpath(config()));
    QFile ini(config() + QStringLiteral("/Vantrope.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The settings name a server that cannot be reached, so a look-up that followed them instead
    // of --dir would fail. Only this one setting is written; the last check shows that the program
    // added the others.
    ini.write("[Options]\nNetworkPath32=postgresql://nowhere.invalid/none\n");
    ini.close();
    ASSERT_EQ(run(QStringList{"create"} + d()).code, 0);
    ASSERT_EQ(run(QStringList{"add", "Surname=M\u00fcller", "Suburb=K\u00f6ln"} + d()).code, 0);
    const Result r = run(QStringList{"lookup"} + d() + QStringList{"m\u00dc"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out, QStringLiteral("1\x1bM\u00fcller\t\tK\u00f6ln\x1b\t"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("\nDisplay Field 4=Company_Telephone\n"));
}

}  // namespace
