#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "app/cli.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

// `vantrope COMMAND` run in this process against a small database in a temporary folder,
// while a plain SQLite connection plays another station.
class CliExit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("VANTROPE_USER", "TESTER");
        Database::SetBusyTimeout(200);
        CreateDatabase(folder);
        TestStation a{folder, QStringLiteral("SEED")};
        ASSERT_TRUE(a.Open());
        a.Add({{kSurnameBox, QStringLiteral("smith")}});
        a.Add({{kSurnameBox, QStringLiteral("Adams")}});
        ASSERT_EQ(sqlite3_open(folder.path().toUtf8().constData(), &other), SQLITE_OK);
        exec("UPDATE Records SET Locked_Flag = 'JSMITH' WHERE Record_Number = 1");
        exec("UPDATE Records SET Locked_Flag = 'MJONES' WHERE Record_Number = 2");
    }
    void TearDown() override {
        sqlite3_close(other);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("VANTROPE_USER");
    }
    void exec(const char* sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    QString query(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(other, sql, -1, &s, nullptr);
        QString out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                out += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) +
                       (c + 1 < sqlite3_column_count(s) ? u'\t' : u'\n');
        }
        sqlite3_finalize(s);
        return out;
    }
    struct Result {
        int status;
        std::string out, err;
    };
    Result run(QStringList args) {
        args << QStringLiteral("--dir") << folder.dir.path();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = runCli(args);
        std::fflush(stdout);
        Result r{status, testing::internal::GetCapturedStdout(),
                 testing::internal::GetCapturedStderr()};
        return r;
    }

    QTemporaryDir config;
    SharedFolder folder;
    sqlite3* other = nullptr;
};

// Every command that writes, while another connection holds the file's write lock: the
// program's message on stderr, nothing claimed on stdout, status 1, and the file as it was.
TEST_F(CliExit, WritingCommandsFailWhileAnotherStationHoldsTheWriteLock) {
    const QString before =
        query("SELECT * FROM Records ORDER BY Record_Number") + query("SELECT * FROM Header");
    const QStringList commands[] = {
        {QStringLiteral("locks"), QStringLiteral("--clear")},
        {QStringLiteral("add"), QStringLiteral("Surname=Late")},
        {QStringLiteral("enhance")},
    };
    exec("BEGIN IMMEDIATE");
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const Result r = run(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    exec("COMMIT");
    EXPECT_EQ(query("SELECT * FROM Records ORDER BY Record_Number") + query("SELECT * FROM Header"),
              before);
    // With the file free again the same clear succeeds and says how many it wiped.
    const Result r = run({QStringLiteral("locks"), QStringLiteral("--clear")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(query("SELECT count(*) FROM Records WHERE Locked_Flag <> ''"), QStringLiteral("0\n"));
}

// --help after a command prints the usage and does nothing else.
TEST_F(CliExit, HelpAfterACommandPrintsTheUsageOnly) {
    const QString before = query("SELECT * FROM Records ORDER BY Record_Number");
    for (const char* command : {"locks", "add", "records"}) {
        SCOPED_TRACE(command);
        const Result r = run(
            {QString::fromLatin1(command), QStringLiteral("--clear"), QStringLiteral("--help")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usageText().toStdString());
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(query("SELECT * FROM Records ORDER BY Record_Number"), before);
}

// How the command line tells the program's messages apart: completion texts (the
// information icon) go to stdout; notices, refusals and failures (any other message with
// one OK button) go to stderr and fail the command; questions are answered No.
TEST_F(CliExit, FailureMessagesAreToldApartFromCompletionTextsAndQuestions) {
    struct Case {
        const char* text;
        Buttons buttons;
        Icon icon;
        const char* out;
        const char* err;
        bool failed;
    };
    const Case cases[] = {
        {"25 Records Imported", Buttons::Ok, Icon::Information, "25 Records Imported\n", "", false},
        {"Do You Wish To Update Your Changes", Buttons::YesNo, Icon::Question, "", "", false},
        {"There Are No Record Locks Set At Present", Buttons::Ok, Icon::Exclamation, "",
         "There Are No Record Locks Set At Present\n", true},
        {"Unable to read lock", Buttons::Ok, Icon::None, "", "Unable to read lock\n", true},
        {"Without a database Vantrope is unable to continue.", Buttons::Ok, Icon::Critical, "",
         "Without a database Vantrope is unable to continue.\n", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        CliContext c;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Answer a = c.ui.Message(QString::fromUtf8(k.text), k.buttons, k.icon);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        EXPECT_EQ(c.Failed(), k.failed);
        if (k.buttons == Buttons::YesNo) {
            EXPECT_EQ(a, Answer::No);
        }
    }
}

}  // namespace
