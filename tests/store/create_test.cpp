/*
 * Tests the making of a new address database, from the text typed in the form down to the file on
 * disk. The form checks work on text alone; the creation tests enter at three levels:
 * Create_New_Database with a scripted form, createDatabaseFile with ready fields, and
 * Database::Create with plain statements. The rule behind them is all or nothing: a failed
 * creation leaves the folder as it was, a successful one leaves a single VANTROPE.MDB. The last
 * tests open a file that lacks the tables and follow both answers to the question asked. Each test
 * that touches the disk makes its own SharedFolder.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <map>

#include "platform/db_error.h"
#include "station_fixture.h"
#include "store/schema.h"

using namespace vt;
using namespace vt::test;

namespace {

// A form with only row n filled in. Rows count from 1 as in the messages, while the arrays count
// from 0, so row 3 goes to index 2; n must be at least 1, or the index wraps round to a huge
// size_t.
Ui::CreateFormText row(int n, const QString& caption, const QString& length) {
    Ui::CreateFormText f;
    f.descriptions[size_t(n - 1)] = caption;
    f.lengths[size_t(n - 1)] = length;
    return f;
}

// Every name in the folder, hidden ones too.
QStringList folderEntries(const SharedFolder& folder) {
    // QDir::AllEntries leaves hidden names out, so QDir::Hidden is needed to catch a leftover
    // whose name starts with a dot.
    return QDir(folder.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A database made by the program: both tables and the one Header row as a new file has it.
void expectComplete(const SharedFolder& folder) {
    // Opening goes through a station of its own with no answers scripted, so the file is read back
    // from disk and not from the creator's state. A failed ASSERT here leaves only this helper;
    // the calling test runs on.
    TestStation check(folder, QStringLiteral("CHECK"));
    ASSERT_TRUE(check.Open());
    EXPECT_EQ(check->db->Tables(), (QStringList{"Records", "Header"}));
    EXPECT_EQ(check->header.label21, QStringLiteral("0"));
    EXPECT_EQ(check->header.label20, QStringLiteral("1"));
    // The count holds with and without extra fields filled in: callers pass both a database made
    // from an empty form and one with a Birthday field.
    EXPECT_EQ(check->db->Columns(QStringLiteral("Records")).size(), 29);
}

// Only plain digits count: a sign, a space, a point or a letter is refused even where a number
// could be read from it. Leading zeros are allowed, so 007 passes as 7, while 000 is zero and
// fails.
TEST(CreateForm, LengthMustBeANumberFrom1To255) {
    const QString problem3 =
        QStringLiteral("Row 3 (Birthday): Length must be a number from 1 to 255");
    const struct {
        const char* caption;
        const char* length;
        bool accepted;
    } cases[] = {
        {"Birthday", "10", true},   {"Birthday", "0", false},
        {"Birthday", "255", true},  {"Birthday", "000", false},
        {"Birthday", "1", true},    {"Birthday", "007", true},
        {"Birthday", "10a", false}, {"Birthday", "", false},
        {"Birthday", "256", false}, {"Birthday", "999", false},
        {"Birthday", "-1", false},  {"Birthday", " 10", false},
        {"Birthday", "1.5", false}, {"Birthday", "+10", false},
        {"", "10a", true},  // a length beside an empty description is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + ":" + c.length);
        const QString problem =
            createFormProblem(row(3, QString::fromUtf8(c.caption), QString::fromUtf8(c.length)));
        // An empty string means that the form has no problem.
        EXPECT_EQ(problem, c.accepted ? QString() : problem3);
    }
    // The first wrong row is named.
    Ui::CreateFormText two = row(2, QStringLiteral("Pet"), QStringLiteral("x"));
    // Index 6 is row 7. Its length of 300 is wrong too, so the form now has two bad rows and the
    // check must stop at row 2.
    two.descriptions[6] = QStringLiteral("Car");
    two.lengths[6] = QStringLiteral("300");
    EXPECT_EQ(createFormProblem(two),
              QStringLiteral("Row 2 (Pet): Length must be a number from 1 to 255"));
}

// A caption that exports and imports already give a standard field, or another row's, would
// leave one of the two out of their reach.
TEST(CreateForm, CaptionMustNotBeAStandardFieldsOrAnotherRows) {
    const struct {
        const char* caption;
        const char* problem;
    } cases[] = {
        {"Fax", "Row 3 (Fax): Fax is already a standard field"},
        {" fax ", "Row 3 ( fax ): fax is already a standard field"},
        {"Town", "Row 3 (Town): Town is already a standard field"},
        {"Zipcode", "Row 3 (Zipcode): Zipcode is already a standard field"},
        {"{Discard}", "Row 3 ({Discard}): {Discard} is already a standard field"},
        {"Pet", "Row 3 (Pet): Row 1 already has this description"},
        {"PET", "Row 3 (PET): Row 1 already has this description"},
        // As stored: cut to 15 characters, no longer the standard name.
        {"Company Telephone", ""},
        {"Fax 2", ""},
        {"Birthday", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Row 3 holds the caption under test and row 1 is Pet with a valid length, so the two Pet
        // cases clash with row 1 whatever their case. The message quotes the caption as typed in
        // the brackets and trimmed after them, as the fax case with spaces shows.
        Ui::CreateFormText typed = row(3, QString::fromUtf8(c.caption), QStringLiteral("10"));
        typed.descriptions[0] = QStringLiteral("Pet");
        typed.lengths[0] = QStringLiteral("8");
        const CreateFormProblem problem = findCreateFormProblem(typed);
        EXPECT_EQ(problem.text, QString::fromUtf8(c.problem));
        // A case with an empty message expects no problem, which is reported as row -1. Unlike the
        // array index, a row that is found counts from 1.
        EXPECT_EQ(problem.row, *c.problem ? 3 : -1);
        // Both lengths, 8 and 10, are valid, so a problem can only lie in the description.
        EXPECT_FALSE(problem.inLength);
    }
}

TEST(CreateDatabase, WrongLengthIsRefusedBeforeAnythingIsMade) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    // The scripted screen hands out the queued forms in order, one for each time the form is
    // shown.
    a.ui.createForms.push_back(row(3, QStringLiteral("Birthday"), QStringLiteral("10a")));
    EXPECT_EQ(Create_New_Database(a.station), CreateResult::Failed);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(a.ui.said[0].text,
              QStringLiteral("Row 3 (Birthday): Length must be a number from 1 to 255"));
    EXPECT_EQ(a.ui.said[0].icon, Icon::Exclamation);
    EXPECT_TRUE(folderEntries(folder).isEmpty());
    EXPECT_FALSE(a.ui.Busy());

    // At start-up the user is asked again and can put it right.
    a.ui.said.clear();
    a.ui.createForms.push_back(row(3, QStringLiteral("Birthday"), QStringLiteral("10a")));
    a.ui.createForms.push_back(row(3, QStringLiteral("Birthday"), QStringLiteral("10")));
    // One Yes for each time the question comes up. The messages are then the question, the
    // complaint about 10a, and the question again, which makes three.
    a.ui.SetNextAnswers({Answer::Yes, Answer::Yes});
    ASSERT_TRUE(a.Open());
    ASSERT_EQ(a.ui.said.size(), 3u);
    EXPECT_EQ(a.ui.said[0].text,
              QStringLiteral("Database does not exist.\nDo you wish to create one?"));
    EXPECT_EQ(a.ui.said[2].text, a.ui.said[0].text);
    EXPECT_EQ(a->header.lengths[2], QStringLiteral("10"));
}

TEST(CreateDatabase, FailingStatementLeavesNoFileBehind) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    // Fields the form would refuse, handed straight to the creation: the Records
    // statement fails, and so nothing at all may stay in the folder.
    NewExtraFields bad = createFormFields({});
    // createDatabaseFile takes the fields as they are, without the form's check, so 10a gets as
    // far as the SQL and makes it fail there.
    bad.captions[0] = QStringLiteral("Birthday");
    bad.lengths[0] = QStringLiteral("10a");
    EXPECT_EQ(createDatabaseFile(a.station, bad), CreateResult::Failed);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_TRUE(a.ui.said[0].text.contains(QStringLiteral("Routine : Create_New_Database")));
    EXPECT_EQ(folderEntries(folder), QStringList());
    // This station had no database open before, so the failure must not leave it holding a
    // half-made one.
    EXPECT_EQ(a->db, nullptr);

    // The next attempt is not blocked by anything.
    EXPECT_EQ(createDatabaseFile(a.station, createFormFields({})), CreateResult::Created);
    EXPECT_EQ(folderEntries(folder), QStringList{"VANTROPE.MDB"});
    expectComplete(folder);
}

TEST(CreateDatabase, StatementsRunAsOneAndAFailureUndoesThemAll) {
    SharedFolder folder;
    // The last statement fails: the tables made before it go with it.
    EXPECT_EQ(ErrorOf([&] {
                  // The first statement is valid and the second names a table that does not exist.
                  // The error must reach the caller, and the People table must not survive it.
                  Database::Create(folder.path(), {}, 0,
                                   {QStringLiteral("CREATE TABLE People(Num INTEGER)"),
                                    QStringLiteral("INSERT INTO Nowhere (Num) VALUES (1)")});
              }),
              err::TableNotFound);
    EXPECT_EQ(folderEntries(folder), QStringList());
    auto db = Database::Create(folder.path(), {}, 0,
                               {QStringLiteral("CREATE TABLE People(Num INTEGER)"),
                                QStringLiteral("INSERT INTO People (Num) VALUES (1)")});
    EXPECT_EQ(db->Path(), folder.path());
    EXPECT_EQ(db->Tables(), QStringList{"People"});
    EXPECT_EQ(folderEntries(folder), QStringList{"VANTROPE.MDB"});
    // Creation never replaces a file: the database made just above is still there, so a second
    // call on its path is an error.
    EXPECT_EQ(ErrorOf([&] { Database::Create(folder.path()); }), err::DatabaseExists);
}

// Several stations press "Create Database" on one folder at the same moment: one makes
// the file, every other one finds it already there (no message), and the file is whole.
TEST(CreateDatabase, StationsCreatingAtOnceOneWins) {
    // Exit statuses by which each child reports to the parent. They differ from 0, so a child that
    // ended in the ordinary way would not be counted as a result.
    enum Outcome { Created = 10, Exists = 11, Failed = 12, SaidSomething = 13 };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        SharedFolder folder;
        // The pipe is the starting gate: nothing is ever written to it, and the children wait for
        // its end.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> racers;
        for (int i = 0; i < 4; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char c;
                // read returns 0 only once every copy of the write end is closed. That is why each
                // child closes its own copy first; with one left open it would wait for ever. The
                // parent closes the last copy after the fourth fork.
                while (::read(go[0], &c, 1) > 0) {
                }
                ScriptedUi ui;
                Station s(ui);
                s.settings.networkPath = folder.folder();
                const CreateResult result = createDatabaseFile(
                    s, createFormFields(row(1, QStringLiteral("Birthday"), QStringLiteral("10"))));
                int code = Failed;
                if (result == CreateResult::Created)
                    code = Created;
                else if (result == CreateResult::AlreadyExists)
                    code = Exists;
                // A message overrides the result, so a child that found the file already there but
                // bothered the user about it does not pass as Exists. The child then leaves by
                // _exit, which runs no destructors, so its copy of the folder object cleans
                // nothing up under the others.
                if (!ui.said.empty()) code = SaidSomething;
                ::_exit(code);
            }
            racers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // all start now
        std::map<int, int> outcomes;
        for (pid_t pid : racers) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A child ended by a signal has no exit status to count, so it fails the test here.
            ASSERT_TRUE(WIFEXITED(status));
            ++outcomes[WEXITSTATUS(status)];
        }
        // One and three make up all four children, so no room is left for Failed or SaidSomething.
        EXPECT_EQ(outcomes[Created], 1);
        EXPECT_EQ(outcomes[Exists], 3);
        EXPECT_EQ(folderEntries(folder), QStringList{"VANTROPE.MDB"});
        expectComplete(folder);
    }
}

TEST(CreateDatabase, FailedCreationKeepsTheDatabaseThatWasOpen) {
    SharedFolder one, two;
    CreateDatabase(one);
    TestStation a(one, QStringLiteral("A"));
    ASSERT_TRUE(a.Open());
    a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    // Kept only to compare addresses: the station still owns the connection, and the same pointer
    // afterwards shows that it was not closed and reopened.
    Database* before = a->db.get();
    // Points the next creation at the empty second folder while the connection to the first stays
    // open.
    a->settings.networkPath = two.folder();
    NewExtraFields bad = createFormFields({});
    bad.lengths[0] = QStringLiteral("x");
    EXPECT_EQ(createDatabaseFile(a.station, bad), CreateResult::Failed);
    EXPECT_EQ(a->db.get(), before);
    ASSERT_NE(a->records, nullptr);
    a.Add({{kSurnameBox, QStringLiteral("Baker")}});
    // Adams was the first record, so number 2 shows that Baker went into the same database and
    // that its numbering carried on.
    EXPECT_EQ(a->buffer.label22, QStringLiteral("2"));
    EXPECT_TRUE(folderEntries(two).isEmpty());
}

// Files that hold none or only part of the program's tables under the database's name,
// as an earlier creation that stopped half-way left them.
struct Unusable {
    const char* what;
    int statements;  // how many of the creation statements ran; -1: an empty file
};
const Unusable kUnusable[] = {
    {"empty file", -1},
    {"database without tables", 0},
    {"Records only", 1},
    {"Header without its row", 5},
};

// Puts the unusable file at path and returns its bytes for a later comparison. With statements at
// 1, mid keeps just the first creation statement; with 0 a database is made that holds no tables.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
QByteArray makeUnusable(const QString& path, const Unusable& u) {
    if (u.statements >= 0) {
        const NewExtraFields f = createFormFields({});
        Database::Create(path, {}, 0,
                         creationStatements(f.captions, f.lengths).mid(0, u.statements));
    } else {
        // Opening for writing is enough to make a file of zero bytes; it closes at the end of this
        // block, before the file is read below.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The folder stands directly before the file name with nothing added between them, so its text has
// to bring the closing separator.
QString unusableQuestion(const SharedFolder& folder) {
    return QStringLiteral(
               "%1VANTROPE.MDB is not a Vantrope database: it does not hold the address "
               "tables.\nDo you wish to keep it under another name and create a new database?")
        .arg(folder.folder());
}

TEST(OpenDatabase, FileWithoutTheTablesIsKeptAsideAndANewOneCreated) {
    for (const Unusable& u : kUnusable) {
        SCOPED_TRACE(u.what);
        SharedFolder folder;
        const QByteArray bytes = makeUnusable(folder.path(), u);
        TestStation a(folder, QStringLiteral("A"));
        a.ui.SetNextAnswers({Answer::Yes});
        ASSERT_TRUE(a.Open());
        ASSERT_EQ(a.ui.said.size(), 2u);
        EXPECT_EQ(a.ui.said[0].text, unusableQuestion(folder));
        EXPECT_EQ(a.ui.said[0].buttons, Buttons::YesNo);
        // The user's file is kept, byte for byte, under a name that says what it is.
        QStringList aside =
            QDir(folder.folder())
                .entryList({QStringLiteral("VANTROPE.MDB.unusable-*")}, QDir::Files);
        // Must hold before aside[0] is used below.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(
            a.ui.said[1].text,
            QStringLiteral("The unusable file has been kept as %1").arg(folder.path(aside[0])));
        QFile kept(folder.path(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        // The new database has taken over the usual name and is already open in the station, with
        // its Header row in place.
        EXPECT_EQ(a->db->Tables(), (QStringList{"Records", "Header"}));
        EXPECT_EQ(a->header.label20, QStringLiteral("1"));
    }
}

TEST(OpenDatabase, FileWithoutTheTablesDeclinedGivesUpWithoutEnding) {
    for (const Unusable& u : kUnusable) {
        SCOPED_TRACE(u.what);
        SharedFolder folder;
        const QByteArray bytes = makeUnusable(folder.path(), u);
        TestStation a(folder, QStringLiteral("A"));
        a.ui.SetNextAnswers({Answer::No});
        // Starts as the wrong answer, so that if the call throws and assigns nothing, the next
        // check fails too.
        OpenResult opened = OpenResult::Opened;
        EXPECT_NO_THROW(opened = Open_Database(a.station));
        EXPECT_EQ(opened, OpenResult::GaveUp);
        ASSERT_EQ(a.ui.said.size(), 2u);
        EXPECT_EQ(a.ui.said[0].text, unusableQuestion(folder));
        EXPECT_EQ(a.ui.said[1].text,
                  QStringLiteral("Without a database Vantrope is unable to continue."));
        // The exact listing also shows that declining made no copy under another name.
        EXPECT_EQ(folderEntries(folder), QStringList{"VANTROPE.MDB"});
        QFile kept(folder.path());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
    }
}

}  // namespace
