/*
 * Exercises database creation, opening, the Header counters, error reports, location changes and
 * the settings file against real files on disk. A test first queues what the user will do
 * (answers, create forms, location texts) on the station's ui, because the code under test takes
 * them while it runs. It then calls the function and reads back ui.said, the station's header and
 * settings, and the files themselves. Messages pile up in ui.said until it is cleared, so the
 * sizes and indexes checked depend on the calls made before. Two stations on one folder act as two
 * users, each with its own copy of the Header row.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/startup.h"
#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/report_error.h"
#include "station_fixture.h"
#include "store/open_database.h"
#include "store/schema.h"

using namespace vt;
using namespace vt::test;

namespace {

// Builds the create form from (row, caption, length) entries. Rows count from 1 as on screen, so
// {3, "Birthday", "10"} fills slot 2; a row of 0 would turn into a huge index. Rows not listed
// keep the form's defaults. Lengths stay text because the form takes whatever was typed, including
// nothing.
Ui::CreateFormText form(std::initializer_list<std::tuple<int, const char*, const char*>> rows) {
    Ui::CreateFormText f;
    for (const auto& [n, caption, length] : rows) {
        f.descriptions[size_t(n - 1)] = QString::fromUtf8(caption);
        f.lengths[size_t(n - 1)] = QString::fromUtf8(length);
    }
    return f;
}

// The form's rows go through createFormFields before any SQL is built. Rows left blank still get
// their columns, with length 0 and the caption #NOT USED#, so the table has the same set of
// columns whatever the user fills in.
TEST(Schema, CreationStatementsForTwoExtraFields) {
    const NewExtraFields f =
        createFormFields(form({{1, "Birthday", "15"}, {2, "Dog's name", "8"}}));
    const QStringList sql = creationStatements(f.captions, f.lengths);
    ASSERT_EQ(sql.size(), 6);
    // Generated from the record table, the statement must stay exactly as files have always
    // been made.
    EXPECT_EQ(
        sql[0],
        QStringLiteral(
            "CREATE TABLE Records(Record_Number INTEGER, Title TEXT (10), First_Name TEXT (20), "
            "Surname TEXT (30), Initials TEXT (5), Address_Line_1 TEXT (30), Address_Line_2 TEXT "
            "(30), Address_Line_3 TEXT (30), Suburb TEXT (20), State TEXT (20), Postcode TEXT "
            "(20), Country TEXT (20), Telephone TEXT (20), Fax TEXT (20), Mobile_Telephone TEXT "
            "(20), Company_Name TEXT (50), Company_Telephone TEXT (20), Comments LONGTEXT, "
            "Locked_Flag TEXT (10), Extra_Field_1 TEXT (15), Extra_Field_2 TEXT (8), "
            "Extra_Field_3 TEXT (0), Extra_Field_4 TEXT (0), Extra_Field_5 TEXT (0), "
            "Extra_Field_6 TEXT (0), Extra_Field_7 TEXT (0), Extra_Field_8 TEXT (0), "
            "Extra_Field_9 TEXT (0), Extra_Field_10 TEXT (0))"));
    EXPECT_EQ(
        sql[1],
        QStringLiteral("CREATE INDEX Record_Number_Index ON Records (Record_Number) WITH PRIMARY"));
    // The last statement fills the Header row: record count 0, next number 1, then ten caption and
    // length pairs. The apostrophe in Dog's name has to be doubled, or it would end the SQL string
    // early.
    EXPECT_TRUE(sql[5].endsWith(
        QStringLiteral("VALUES (0,1,'Birthday',15,'Dog''s name',8,'#NOT USED#',0,'#NOT "
                       "USED#',0,'#NOT USED#',0,'#NOT USED#',0,"
                       "'#NOT USED#',0,'#NOT USED#',0,'#NOT USED#',0,'#NOT USED#',0)")));
}

TEST(Schema, NewDatabaseHoldsTheHeaderRowAndColumns) {
    SharedFolder folder;
    CreateDatabase(folder, form({{3, "Birthday, long caption", "10"}}));
    TestStation a(folder, QStringLiteral("A"));
    ASSERT_TRUE(a.Open());
    const HeaderBinding& h = a->header;
    // label21 is the count of records and label20 the next number to hand out, so an empty
    // database starts at 0 and 1.
    EXPECT_EQ(h.label21, QStringLiteral("0"));
    EXPECT_EQ(h.label20, QStringLiteral("1"));
    EXPECT_EQ(h.captions[2],
              QStringLiteral("Birthday, long "));  // cut to the 15 characters XF3 holds
    EXPECT_EQ(h.lengths[2], QStringLiteral("10"));
    EXPECT_EQ(h.captions[0], kNotUsed);
    EXPECT_EQ(h.lengths[0], QStringLiteral("0"));
    EXPECT_EQ(a->db->DeclaredLength(QStringLiteral("Records"), QStringLiteral("Extra_Field_3")),
              10);
    // 19 fixed columns, from Record_Number to Locked_Flag, plus the 10 extra fields, of which nine
    // are unused here.
    EXPECT_EQ(a->db->Columns(QStringLiteral("Records")).size(), 29);
    // Empty table: a blank new record.
    Display_Record(a.station);
    EXPECT_TRUE(a->buffer.label22.isEmpty());
}

// Three creations in a row on one station: refused, made, already there. Only the refusal speaks,
// which is why ui.said still holds a single message at the end.
TEST(Schema, CreationFailures) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    // A caption with no length is refused, and the message names the row and its caption so that
    // the user can find it.
    a.ui.createForms.push_back(form({{1, "Birthday", ""}}));
    EXPECT_EQ(Create_New_Database(a.station), CreateResult::Failed);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(a.ui.said[0].text,
              QStringLiteral("Row 1 (Birthday): Length must be a number from 1 to 255"));
    // Nothing was made: a second creation makes the database.
    EXPECT_EQ(Create_New_Database(a.station), CreateResult::Created);
    // A file already there: no message.
    EXPECT_EQ(Create_New_Database(a.station), CreateResult::AlreadyExists);
    EXPECT_EQ(a.ui.said.size(), 1u);
}

// The number handed out and the count of records are separate: a call with n at 0 advances both, a
// call with n already set advances the number alone. Here the numbers go 1, 2, 3 while the count
// stops at 2, leaving 4 as the next number.
TEST(Counters, AllocationTakesNumberAndCountInTheFile) {
    SharedFolder folder;
    CreateDatabase(folder);
    TestStation a(folder, QStringLiteral("A")), b(folder, QStringLiteral("B"));
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    QString n = QStringLiteral("0");
    Allocate_Record_Number(a.station, n);
    EXPECT_EQ(n, QStringLiteral("1"));
    // The other station's stale copy cannot hand out the same number.
    n = QStringLiteral("0");
    // B opened before A's allocation, so its header still says that 1 is the next number. Getting
    // 2 shows that the values are read from the file at the moment of allocation.
    Allocate_Record_Number(b.station, n);
    EXPECT_EQ(n, QStringLiteral("2"));
    EXPECT_EQ(b->header.label21, QStringLiteral("2"));
    n = QStringLiteral("1");  // a retry advances the number only
    Allocate_Record_Number(a.station, n);
    EXPECT_EQ(n, QStringLiteral("3"));
    EXPECT_EQ(a->header.label20, QStringLiteral("4"));
    // A made only one counted allocation itself; the 2 includes B's, so A's header was refreshed
    // from the file as well.
    EXPECT_EQ(a->header.label21, QStringLiteral("2"));
}

// The last argument alone does not decide whether the program ends: with true, error 3024 throws
// ProgramEnded, while 3260, a record locked by another user, is reported and returns.
TEST(ReportError, MessagesAndEndings) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    EXPECT_THROW(Report_Error(a.station, 3024, QStringLiteral("Could not find file."),
                              QStringLiteral("Open_Database"), true),
                 ProgramEnded);
    // An error without a wording of its own is shown with its number, the routine and the engine's
    // text. 3260, 61 and 70 have fixed sentences that replace all three.
    EXPECT_EQ(a.ui.LastText(),
              QStringLiteral("Error Number : 3024\nRoutine : Open_Database\nCould not find file."));
    Report_Error(a.station, 3260, QString(), QStringLiteral("Save_Record"), true);  // carries on
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("The Current Record Is Locked By Another User."));
    Report_Error(a.station, 61, QString(), QStringLiteral("Export"), false);
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("Insufficient disk space to complete operation"));
    EXPECT_EQ(a.ui.said.back().icon, Icon::Exclamation);
    EXPECT_EQ(errorMessage(70, {}, {}),
              QStringLiteral("Unable to write to disk.\nDisk may be write protected."));
}

// Walks through the ways opening can go, using three stations. With no answer queued, the offer to
// create a database counts as declined, which the first two calls rely on.
TEST(OpenDatabase, Branches) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    // No file, creation declined: the program gives up.
    EXPECT_EQ(Open_Database(a.station), OpenResult::GaveUp);
    ASSERT_EQ(a.ui.said.size(), 2u);
    EXPECT_EQ(a.ui.said[0].text,
              QStringLiteral("Database does not exist.\nDo you wish to create one?"));
    EXPECT_EQ(a.ui.said[1].text,
              QStringLiteral("Without a database Vantrope is unable to continue."));
    EXPECT_EQ(a.ui.said[1].icon, Icon::Critical);
    // Declined while changing location: nothing said after the question.
    a.ui.said.clear();
    // While the location is being changed there is an earlier database to return to, so declining
    // gives CreateDeclined without the critical message. The flag is set back to 0 afterwards so
    // that the next open runs as a normal start.
    a->changingLocation = 1;
    EXPECT_EQ(Open_Database(a.station), OpenResult::CreateDeclined);
    EXPECT_EQ(a.ui.said.size(), 1u);
    a->changingLocation = 0;
    // Yes creates it (the create form) and opens it.
    a.ui.SetNextAnswers({Answer::Yes});
    EXPECT_TRUE(a.Open());
    EXPECT_TRUE(a->records != nullptr);

    // A folder that is gone: the message, then the location dialog.
    TestStation b(folder, QStringLiteral("B"));
    b->settings.networkPath = folder.folder() + QStringLiteral("gone/");
    b.ui.locationTexts.push_back(folder.folder());
    EXPECT_TRUE(b.Open());
    EXPECT_EQ(b.ui.said[0].text,
              QStringLiteral("The path %1gone/ is no longer valid. Please specify the new path")
                  .arg(folder.folder()));
    // The path given in the dialog must reach both the settings in memory and the ini file;
    // otherwise the next start would ask again.
    EXPECT_EQ(b->settings.networkPath, folder.folder());
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), b->iniFile),
              folder.folder());

    // Not a database: the question with Yes, No and Cancel; No then Cancel gives up.
    SharedFolder junkFolder;
    QFile junk(junkFolder.path());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file has content but is no database. It is closed before the station opens it, so that
    // the bytes are on disk by then.
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    TestStation c(junkFolder, QStringLiteral("C"));
    // The answers are used in order: No turns down a new path and brings up the retry message,
    // then Cancel on that message makes Open return false.
    c.ui.SetNextAnswers({Answer::No, Answer::Cancel});
    EXPECT_FALSE(c.Open());
    EXPECT_EQ(
        c.ui.said[0].text,
        QStringLiteral("Unable to open database in %1\nDo you wish to specify a new database path")
            .arg(junkFolder.folder()));
    EXPECT_EQ(c.ui.said[0].buttons, Buttons::YesNoCancel);
    EXPECT_EQ(c.ui.said[1].text,
              QStringLiteral("Please rectify problem with %1 and then press RETRY button.")
                  .arg(junkFolder.folder()));
}

// Company_Name gets Surname as a second key, so people in one company come out by surname. Sorting
// by surname itself adds no second key, even when it is spelled in lower case.
TEST(OpenDatabase, SortStatement) {
    auto columns = [](const QString& sortSequence) {
        QStringList out;
        for (const SortKey& k : recordsOrder(sortSequence).keys) out << k.column;
        return out;
    };
    EXPECT_EQ(columns(QStringLiteral("Company_Name")), (QStringList{"Company_Name", "Surname"}));
    EXPECT_EQ(columns(QStringLiteral("surname")), (QStringList{"surname"}));
    SharedFolder folder;
    CreateDatabase(folder);
    TestStation a(folder, QStringLiteral("A"));
    // The sort sequence comes from the settings and may hold any text. This one must be refused as
    // error 3290, and both tables must still be there.
    a->settings.sortSequence = QStringLiteral("Surname; DROP TABLE Records");
    EXPECT_THROW(a.Open(), ProgramEnded);  // reported, never run
    EXPECT_TRUE(a.ui.said[0].text.startsWith(QStringLiteral("Error Number : 3290")));
    EXPECT_EQ(a->db->Tables(), (QStringList{"Records", "Header"}));
}

// netLocnOk takes the text by reference and puts the old path back into it on a refusal, so the
// box shows the location still in use. That is why text is set again before the next call.
TEST(NetLocn, OkBranches) {
    SharedFolder folder;
    CreateDatabase(folder);
    TestStation a(folder, QStringLiteral("A"));
    const QString old = a->settings.networkPath;
    QString text = folder.folder() + QStringLiteral("Missing");
    EXPECT_FALSE(netLocnOk(a.station, text));
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("Invalid drive or network location"));
    EXPECT_EQ(text, old);
    EXPECT_EQ(a->settings.networkPath, old);
    // A folder without a database, creation declined: the old path comes back.
    QDir(folder.folder()).mkdir(QStringLiteral("Empty"));
    text = folder.folder() + QStringLiteral("Empty");
    EXPECT_FALSE(netLocnOk(a.station, text));
    EXPECT_EQ(a.ui.LastText(),
              QStringLiteral("Database does not exist.\nDo you wish to create one?"));
    // The path keeps its letter case.
    QDir(folder.folder()).mkdir(QStringLiteral("MixedCase"));
    text = folder.folder() + QStringLiteral("MixedCase");
    a.ui.SetNextAnswers({Answer::Yes});
    EXPECT_TRUE(netLocnOk(a.station, text));
    // The folder was given without a final slash; the stored path gains one, because file names
    // are appended to it directly.
    EXPECT_EQ(a->settings.networkPath, folder.folder() + QStringLiteral("MixedCase/"));
    EXPECT_TRUE(QFile::exists(folder.folder() + QStringLiteral("MixedCase/VANTROPE.MDB")));
    // Picking the database file itself, in lower case here, gives its folder. Any other file name
    // comes back whole.
    EXPECT_EQ(netLocnBrowseReply(QStringLiteral("/data/vantrope.mdb")), QStringLiteral("/data/"));
    EXPECT_EQ(netLocnBrowseReply(QStringLiteral("/data/other.mdb")),
              QStringLiteral("/data/other.mdb"));
}

TEST(Settings, MissingFileGetsEveryDefaultInOrder) {
    SharedFolder folder;
    TestStation a(folder, QStringLiteral("A"));
    // Must be set before loadSettings, which takes the lock tag from it. The tag is cut to 10
    // characters, the width of Locked_Flag: ACCOUNTS.OFFICE02 becomes ACCOUNTS.O.
    qputenv("VANTROPE_USER", "ACCOUNTS.OFFICE02");
    loadSettings(a.station, QStringLiteral("/srv/addr"));
    EXPECT_EQ(a->userLockTag, QStringLiteral("ACCOUNTS.O"));
    QFile f(a->iniFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(f.readAll()),
        QStringLiteral(
            "[Options]\nHomePath32=/srv/addr\nProgName32=VT320103.EXE\nNetworkPath32=/srv/addr\n"
            "Address Format=1110\nName Format=1111\nSort Sequence=Surname\nSearch Display=0\n"
            "Display Field 1=Full_Name\nDisplay Field 2=Company_Name\nDisplay Field 3=Telephone\n"
            "Display Field 4=Company_Telephone\n"));
    // The file keeps the path without a final slash; only the setting in memory gets one.
    EXPECT_EQ(a->settings.networkPath, QStringLiteral("/srv/addr/"));
    EXPECT_EQ(a->settings.helpPath, QStringLiteral("/srv/addr/VANTROPE.HLP"));
    qputenv("VANTROPE_USER", "Bob");
    Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"),
              QStringLiteral("/srv/addr/"), a->iniFile);
    Write_Ini(QStringLiteral("Options"), QStringLiteral("Search Display"), QStringLiteral("2.5"),
              a->iniFile);
    // The second load passes another folder, but values already in the file win over the defaults.
    // A path stored with its slash does not get a second one in networkPath.
    loadSettings(a.station, QStringLiteral("/elsewhere"));
    EXPECT_EQ(a->userLockTag, QStringLiteral("Bob"));
    EXPECT_EQ(a->settings.networkPath, QStringLiteral("/srv/addr/"));
    EXPECT_EQ(a->settings.helpPath, QStringLiteral("/srv/addr//VANTROPE.HLP"));
    EXPECT_EQ(a->settings.searchDisplay, 2);  // half to even
    // The environment belongs to the whole process, so a tag left behind would reach later tests.
    qunsetenv("VANTROPE_USER");
}

TEST(Settings, CaptionsAndProgress) {
    EXPECT_EQ(mainCaption(), QStringLiteral("Vantrope v1.3 (32 Bit)"));
    EXPECT_EQ(regionalCaptions(QStringLiteral("UK")).suburb, QStringLiteral("Town"));
    EXPECT_EQ(regionalCaptions(QStringLiteral("USA")).postcode, QStringLiteral("Zipcode"));
    // The caller's text ends in an open bracket and progressText adds the number and the closing
    // part. Parts of a percent are not rounded up: 1 of 3 gives 33, and 1 of 8, which is 12.5,
    // gives 12.
    EXPECT_EQ(progressText(QStringLiteral("Rebuilding List ("), 1, 3),
              QStringLiteral("Rebuilding List (33%)"));
    EXPECT_EQ(progressText(QStringLiteral("Enhancing Data ("), 1, 8),
              QStringLiteral("Enhancing Data (12%)"));
}

}  // namespace
