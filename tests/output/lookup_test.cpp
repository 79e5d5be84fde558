/*
 * Checks a name look-up from the inside out: the reply text built from a station's database, the
 * prefix query beneath it, the local socket service that hands out replies, and the command that
 * prints them. The fixtures stack up in the same way, the service tests adding a private socket
 * path to the database fixture and the command tests running the real executable against both. The
 * service answers from this thread's event loop, so a client has to run on another thread or in
 * another process while this one keeps processing events. Replies share one shape, a count
 * followed by records closed with ESC, and a fixed text stands for no match.
 */
#include "output/lookup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <thread>

#include "open_result_printer.h"
#include "output/lookup_service.h"
#include "platform/db_error.h"
#include "platform/prefix_query.h"
#include "platform/test_util.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace Qt::StringLiterals;
using namespace vt;

// Show control characters so a failing reply can be read.
void PrintTo(const QString& s, std::ostream* os) {
    // Googletest finds this overload by argument-dependent lookup, so it has to sit in the global
    // namespace beside QString and not in the unnamed one below. A reply of one Smith is shown as
    // "1<ESC>Smith<TAB><ESC>".
    QString shown;
    for (QChar c : s) {
        if (c == u'\t')
            shown += u"<TAB>"_s;
        else if (c == u'\x1b')
            shown += u"<ESC>"_s;
        else if (c == u'\0')
            shown += u"<NUL>"_s;
        else
            shown += c;
    }
    *os << '"' << shown.toStdString() << '"';
}

namespace {

// ESC follows the count and closes each record, so a reply with n records splits at ESC into n + 2
// pieces.
const QString ESC = u"\x1b"_s;
const QString TAB = u"\t"_s;

// The application is built on the first call and shared by later ones, since Qt allows a single
// instance. argc and argv are static because Qt keeps using them for as long as the application
// lives.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "lookup_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using Fields = std::map<QString, QString>;

// A shared folder with a fresh database, opened by one station.
class LookupTest : public ::testing::Test {
  protected:
    // The settings must be in place before the file is created and opened, as both calls find the
    // folder through the station. The low busy timeout bounds the wait in the test that locks the
    // file. A failed ASSERT here makes googletest skip the test body, so tests may use station.db
    // without checking it.
    void SetUp() override {
        Database::SetBusyTimeout(200);
        station.settings.networkPath = folder.folder();
        station.iniFile = folder.path(u"Vantrope.ini"_s);
        station.userLockTag = u"TESTER"_s;
        createDatabaseFile(station, createFormFields({}));
        ASSERT_EQ(Open_Database(station), OpenResult::Opened);
        ASSERT_TRUE(station.db);
    }

    // Stores a record through the engine; columns not named stay Null.
    void Add(const Fields& fields) {
        // Record numbers count up from 1 in each test, because googletest builds a new fixture
        // object for every test.
        auto rs = station.db->OpenRecordset(u"SELECT * FROM Records"_s);
        rs->AddNew();
        rs->SetField(u"Record_Number"_s, QString::number(++number));
        for (const auto& [column, value] : fields) rs->SetField(column, value);
        rs->Update();
    }
    void AddSurnames(const QStringList& surnames) {
        for (const QString& s : surnames) Add({{u"Surname"_s, s}});
    }

    // The surnames of a reply's records (each record here is surname + TAB + empty line).
    static QStringList Names(const QString& reply) {
        // Splitting "2 ESC Ann TAB ESC Bob TAB ESC" gives "2", "Ann TAB", "Bob TAB" and an empty
        // piece; the first and last are dropped and the rest cut at their first TAB. The no-match
        // text holds no ESC, so it yields one piece and an empty list. Sorting means that callers
        // do not check the order of the records.
        QStringList pieces = reply.split(ESC);
        if (pieces.size() < 2) return {};
        pieces.removeFirst();
        pieces.removeLast();
        QStringList names;
        for (const QString& p : pieces) names << p.section(TAB, 0, 0);
        names.sort();
        return names;
    }

    // Members are destroyed in reverse order, so the station goes before the folder that holds its
    // database file and before the ui it was built with.
    test::SharedFolder folder;
    ScriptedUi ui;
    Station station{ui};
    int number = 0;
};

// ---- The reply --------------------------------------------------------------------------

TEST_F(LookupTest, NothingMatchingGivesNoMatchesAndTab) {
    // A stored value has to begin with the text, not the other way round: "Smithson" does not find
    // "Smith". The two calls also show the difference between the functions, as lookupItemText
    // ends its reply with one more TAB.
    AddSurnames({u"Smith"_s});
    EXPECT_EQ(lookupItemText(station, u"Jones"_s), u"[NO MATCHES]\t"_s);
    EXPECT_EQ(Dde_Lookup(station, u"Smithson"_s), u"[NO MATCHES]"_s);
    EXPECT_TRUE(ui.said.empty());
    EXPECT_FALSE(ui.Busy());
}

// The company is Null and leaves no empty part between name and street, and "United Kingdom" is
// not printed, whereas a later test shows that "France" is. Jones is stored to show that the count
// covers matches only.
TEST_F(LookupTest, OneMatchIsCountEscRecordEscTab) {
    Add({{u"Title"_s, u"Mr"_s},
         {u"First_Name"_s, u"John"_s},
         {u"Initials"_s, u"J.R."_s},
         {u"Surname"_s, u"Smith"_s},
         {u"Address_Line_1"_s, u"1 High Street"_s},
         {u"Suburb"_s, u"Guildford"_s},
         {u"State"_s, u"Surrey"_s},
         {u"Postcode"_s, u"GU1 1AA"_s},
         {u"Country"_s, u"United Kingdom"_s}});
    AddSurnames({u"Jones"_s});
    EXPECT_EQ(lookupItemText(station, u"Smi"_s),
              u"1\x1bMr John J.R. Smith\t1 High Street\tGuildford , Surrey , GU1 1AA\x1b\t"_s);
}

TEST_F(LookupTest, TrailingSpacesGoButTrailingTabsStay) {
    // Only a name: the TAB after it and the empty first street line end the record text.
    Add({{u"First_Name"_s, u"John"_s}, {u"Surname"_s, u"Smith"_s}});
    // Dde_Lookup adds no TAB of its own at the end, so the one before the closing ESC belongs to
    // the record.
    EXPECT_EQ(Dde_Lookup(station, u"Smith"_s), u"1\x1bJohn Smith\t\x1b"_s);
    // A street line of spaces leaves nothing after the TAB once the spaces are removed.
    Add({{u"Surname"_s, u"Wood"_s}, {u"Address_Line_1"_s, u"   "_s}});
    EXPECT_EQ(Dde_Lookup(station, u"Wood"_s), u"1\x1bWood\t\x1b"_s);
}

TEST_F(LookupTest, MatchingIgnoresCaseBothWays) {
    AddSurnames({u"SMITH"_s, u"smithers"_s, u"Smyth"_s});
    Add({{u"Company_Name"_s, u"SMITHS FOODS"_s}});
    // Smyth parts from the others at its third letter and belongs to no case. In "smiths f" the
    // space counts as a character like any other, which leaves only the company name to match.
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {u"smith"_s,
         {u""_s, u"SMITH"_s, u"smithers"_s}},  // the company-only record has an empty name
        {u"SMITH"_s, {u""_s, u"SMITH"_s, u"smithers"_s}},
        {u"sMiThE"_s, {u"smithers"_s}},
        {u"smiths f"_s, {u""_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(Dde_Lookup(station, c.text)), c.names) << c.text.toStdString();
}

// "bake" fits both columns of the first record and only the company of the second, so the count
// must be 2 and not 3. "Baker" then rules out "Bakehouse".
TEST_F(LookupTest, ARecordMatchingOnSurnameAndCompanyComesOnce) {
    Add({{u"Surname"_s, u"Baker"_s}, {u"Company_Name"_s, u"Baker Ltd"_s}});
    Add({{u"Surname"_s, u"Cole"_s}, {u"Company_Name"_s, u"Bakehouse"_s}});
    EXPECT_EQ(Dde_Lookup(station, u"bake"_s).left(2), u"2\x1b"_s);
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the B of Baker would become part of it. The same split is needed wherever a record
    // starts with a letter from A to F.
    EXPECT_EQ(Dde_Lookup(station, u"Baker"_s),
              u"1\x1b"
              "Baker\tBaker Ltd\t\x1b"_s);
}

TEST_F(LookupTest, PatternAndQuoteCharactersAreTakenLiterally) {
    // Names with a pattern character have a plain partner that would turn up if the character
    // acted as a wildcard: Starling for "Star*", Whatley for "What?", No21 for "No#", 500 for
    // "50%" and UnderXscore for "Under_".
    AddSurnames({u"O'Brien"_s, u"Star*"_s, u"What?"_s, u"No#1"_s, u"[Bracket]"_s, u"50%"_s,
                 u"Under_score"_s, u"Back\\slash"_s, u"Quote\"d"_s, u"Oxford"_s, u"Starling"_s,
                 u"Whatley"_s, u"No21"_s, u"Bracket"_s, u"500"_s, u"UnderXscore"_s});
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {u"O'"_s, {u"O'Brien"_s}},
        {u"'"_s, {}},
        {u"Star*"_s, {u"Star*"_s}},
        {u"*"_s, {}},
        {u"What?"_s, {u"What?"_s}},
        {u"?"_s, {}},
        {u"No#"_s, {u"No#1"_s}},
        {u"#"_s, {}},
        {u"[B"_s, {u"[Bracket]"_s}},
        {u"["_s, {u"[Bracket]"_s}},
        {u"50%"_s, {u"50%"_s}},
        {u"%"_s, {}},
        {u"Under_"_s, {u"Under_score"_s}},
        {u"_"_s, {}},
        {u"Back\\"_s, {u"Back\\slash"_s}},
        {u"Quote\""_s, {u"Quote\"d"_s}},
        {u"' OR 1=1 --"_s, {}},
        {u"'; DROP TABLE Records; --"_s, {}},
        {u"\") OR (\"\"=\""_s, {}},
    };
    for (const auto& c : cases) {
        const QString reply = Dde_Lookup(station, c.text);
        EXPECT_EQ(Names(reply), c.names) << c.text.toStdString();
        // An empty list from Names only says that the reply had no ESC, so these cases compare the
        // whole reply as well.
        if (c.names.isEmpty()) {
            EXPECT_EQ(reply, kNoMatches) << c.text.toStdString();
        }
    }
    // Both names are still found after the text that spells out a DROP TABLE, so the table
    // survived being searched for it.
    EXPECT_EQ(Names(Dde_Lookup(station, u"O"_s)), (QStringList{u"O'Brien"_s, u"Oxford"_s}));
    EXPECT_TRUE(ui.said.empty());
}

// Any value begins with an empty text, so a further rule decides here: the surname or the company
// must hold something besides spaces. Of the five records only Smith and Acme do, and Acme shows
// up as an empty name.
TEST_F(LookupTest, EmptyTextListsEveryRecordWithASurnameOrCompany) {
    AddSurnames({u"Smith"_s});
    Add({{u"Company_Name"_s, u"Acme"_s}});
    Add({{u"First_Name"_s, u"Nobody"_s}});                           // neither: left out
    Add({{u"Surname"_s, u""_s}, {u"Company_Name"_s, u""_s}});        // empty values, as saved
    Add({{u"Surname"_s, u"  "_s}, {u"First_Name"_s, u"Spaces"_s}});  // only spaces
    const QString reply = Dde_Lookup(station, QString());
    EXPECT_EQ(reply.section(ESC, 0, 0), u"2"_s);
    EXPECT_EQ(Names(reply), (QStringList{u""_s, u"Smith"_s}));
}

TEST_F(LookupTest, TextIsTakenExactlyNotTrimmed) {
    AddSurnames({u"Smith"_s, u" Smith"_s, u"Smith Jones"_s, u"Tab\tName"_s,
                 u"Nul"_s + QChar(u'\0') + u"Char"_s});
    // The space at the end of the text is part of the match, so plain "Smith" drops out and only
    // "Smith Jones" is left.
    EXPECT_EQ(Names(Dde_Lookup(station, u"Smith "_s)), (QStringList{u"Smith Jones"_s}));
    // The rendering trims the stored " Smith"; the match does not.
    EXPECT_EQ(Names(Dde_Lookup(station, u" s"_s)), (QStringList{u"Smith"_s}));
    // If the stored " Smith" matched here too, the list would hold "Smith" twice, because its
    // leading space is gone once rendered.
    EXPECT_EQ(Names(Dde_Lookup(station, u"s"_s)), (QStringList{u"Smith"_s, u"Smith Jones"_s}));
    // Only the count is compared, as Names would cut this surname at its own TAB.
    EXPECT_EQ(Dde_Lookup(station, u"tab\tn"_s).left(2), u"1\x1b"_s);
    // The character after the NUL decides: "c" finds the record and "d" on the next line does not.
    // Text cut off at the NUL would match in both cases.
    EXPECT_EQ(Dde_Lookup(station, u"NUL"_s + QChar(u'\0') + u"c"_s).left(2), u"1\x1b"_s);
    EXPECT_EQ(Dde_Lookup(station, u"Nul"_s + QChar(u'\0') + u"d"_s), kNoMatches);
    EXPECT_EQ(Dde_Lookup(station, u"Nul"_s), Dde_Lookup(station, u"nul"_s));
}

TEST_F(LookupTest, LettersOutsideAsciiMatchTheirOtherCase) {
    AddSurnames({u"\u00c9lise"_s, u"M\u00dcLLER"_s, u"Muller"_s, u"\u00f8stergaard"_s,
                 u"\u212aelvin"_s /* KELVIN SIGN */, u"Kelly"_s, u"\U0001D400bold"_s});
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {u"\u00e9"_s, {u"\u00c9lise"_s}},
        {u"m\u00fc"_s, {u"M\u00dcLLER"_s}},
        {u"mu"_s, {u"Muller"_s}},
        {u"\u00d8ST"_s, {u"\u00f8stergaard"_s}},
        {u"k"_s, {u"Kelly"_s}},  // the Kelvin sign is no letter K
        {u"\u212a"_s, {u"\u212aelvin"_s}},
        {u"\U0001D400"_s, {u"\U0001D400bold"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(Dde_Lookup(station, c.text)), c.names) << c.text.toStdString();
}

TEST_F(LookupTest, NextReplyFollowsTheFormatsInForce) {
    Add({{u"Title"_s, u"Dr"_s},
         {u"First_Name"_s, u"Ann"_s},
         {u"Surname"_s, u"Lee"_s},
         {u"Company_Name"_s, u"Lee & Co"_s},
         {u"Address_Line_1"_s, u"2 Mill Lane"_s},
         {u"Suburb"_s, u"Leeds"_s},
         {u"Postcode"_s, u"LS1 1AA"_s},
         {u"Country"_s, u"France"_s}});
    EXPECT_EQ(Dde_Lookup(station, u"lee"_s),
              u"1\x1b"
              "Dr Ann Lee\tLee & Co\t2 Mill Lane\tLeeds , LS1 1AA\tFrance\x1b"_s);
    // The formats are changed on the open station without opening the database again, so each
    // look-up has to read them afresh.
    station.settings.nameFormat = u"1110"_s;  // no title
    EXPECT_EQ(Dde_Lookup(station, u"lee"_s),
              u"1\x1b"
              "Ann Lee\tLee & Co\t2 Mill Lane\tLeeds , LS1 1AA\tFrance\x1b"_s);
    station.settings.addressFormat = u"3000"_s;  // no company or country; locality by TABs
    EXPECT_EQ(Dde_Lookup(station, u"lee"_s),
              u"1\x1b"
              "Ann Lee\t2 Mill Lane\tLeeds \tLS1 1AA\x1b"_s);
    // Only the first digit differs from the format above, and the surname goes with it. The space
    // after "Ann" stays because a TAB follows it; spaces are removed at the end of the record
    // text, not before each TAB.
    station.settings.nameFormat = u"0110"_s;  // no surname either: the name ends with a space
    EXPECT_EQ(Dde_Lookup(station, u"lee"_s),
              u"1\x1b"
              "Ann \t2 Mill Lane\tLeeds \tLS1 1AA\x1b"_s);
}

TEST_F(LookupTest, ReadsOnlyAndLeavesTheStationAlone) {
    AddSurnames({u"Adams"_s, u"Brown"_s, u"Smith"_s});
    // The records were added through other recordsets, so the station's own set is read again
    // first. Standing on the last record makes a stray move to the first one show up below.
    station.records->Requery();
    station.records->MoveLast();
    const auto position = station.records->AbsolutePosition();
    station.buffer.text[kSurnameBox] = u"typed, not saved"_s;
    // This is a copy, not a reference, so a look-up that wrote to the buffer would make the
    // comparison fail.
    const auto buffer = station.buffer.text;

    // Another station holds the lock of Smith and has changes not yet saved.
    ScriptedUi otherUi;
    // The second station takes over the settings, and with them the folder, so both have the same
    // database file open.
    Station other(otherUi);
    other.settings = station.settings;
    other.userLockTag = u"OTHER"_s;
    ASSERT_EQ(Open_Database(other), OpenResult::Opened);
    auto rs = other.db->OpenRecordset(u"SELECT * FROM Records WHERE Surname = 'Smith'"_s);
    rs->Edit();
    rs->SetField(u"Locked_Flag"_s, u"OTHER"_s);
    rs->Update();

    // A record marked as locked by someone else is still found and listed.
    EXPECT_EQ(Dde_Lookup(station, u"s"_s), u"1\x1bSmith\t\x1b"_s);
    EXPECT_EQ(station.records->AbsolutePosition(), position);
    EXPECT_EQ(station.buffer.text, buffer);
    EXPECT_FALSE(station.recordLocked);
    EXPECT_FALSE(station.db->InTransaction());
    // The other station's mark is still on exactly one record, so the look-up neither cleared it
    // nor replaced it with its own.
    auto check = station.db->OpenRecordset(u"SELECT * FROM Records WHERE Locked_Flag = 'OTHER'"_s);
    EXPECT_EQ(check->RecordCount(), 1);
}

TEST_F(LookupTest, ADatabaseFailureRepliesNoMatchesQuietly) {
    AddSurnames({u"Smith"_s});
    // Another process writes and holds the file: reading is refused (busy).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(station.DatabaseFile()).constData(), &raw), SQLITE_OK);
    // SQLite keeps other connections from reading during an exclusive transaction unless the file
    // is in WAL mode. The look-up gives up after the busy timeout and replies as if nothing
    // matched.
    ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(lookupItemText(station, u"Smith"_s), u"[NO MATCHES]\t"_s);
    sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_TRUE(ui.said.empty());
    EXPECT_FALSE(ui.Busy());
    EXPECT_EQ(Dde_Lookup(station, u"Smith"_s), u"1\x1bSmith\t\x1b"_s);  // and the next one works

    station.db.reset();  // no database open at all
    EXPECT_EQ(Dde_Lookup(station, u"Smith"_s), kNoMatches);
}

TEST_F(LookupTest, LooksUpThroughTheNameIndexes) {
    // Without the indexes a look-up reads every record of the file.
    for (const QString& text : {u"smi"_s, u"O'B"_s, u"@"_s, u"\u00e9"_s, u"a\u00e9"_s}) {
        // The plan must name both indexes, one for each column searched. The texts include a
        // quote, "@", which comes just before "A" in ASCII, and letters outside ASCII, alone and
        // after a plain letter.
        const QString plan =
            prefixQueryPlan(*station.db, u"Records"_s, {u"Surname"_s, u"Company_Name"_s}, text)
                .join(u'\n');
        EXPECT_TRUE(plan.contains(u"USING INDEX Surname_Index"_s)) << plan.toStdString();
        EXPECT_TRUE(plan.contains(u"USING INDEX Company_Name_Index"_s)) << plan.toStdString();
    }
}

// ---- The index range against a plain reading of every row ---------------------------------

TEST(PrefixQuery, FindsExactlyWhatAFullScanFinds) {
    test::SharedFolder folder;
    auto db = Database::Create(folder.path());
    db->Execute(u"CREATE TABLE T(Num INTEGER, A TEXT (20), B TEXT (20))"_s);
    db->Execute(u"CREATE INDEX A_Index ON T (A)"_s);
    db->Execute(u"CREATE INDEX B_Index ON T (B)"_s);
    // Values around every edge of the NOCASE order the range is built on.
    const QStringList values{
        u""_s,          u"@"_s,       u"@a"_s,         u"@Z"_s,     u"["_s,
        u"[x"_s,        u"`"_s,       u"a"_s,          u"A"_s,      u"ab"_s,
        u"aB"_s,        u"Ab@"_s,     u"ac"_s,         u"z"_s,      u"Z"_s,
        u"z{"_s,        u"{"_s,       u"~"_s,          u"\x7f"_s,   u"a\x7f"_s,
        u"a\x7f\x7f"_s, u"b"_s,       u"\u0080"_s,     u"\u00e9"_s, u"\u00c9t\u00e9"_s,
        u"a\u00e9"_s,   u"A\u00c9"_s, u"\U0001F600"_s, u"\uffff"_s, u"?"_s,
        u"*"_s,         u"#"_s,       u"%"_s,          u"_"_s,      u"'"_s,
        u"\t"_s,        u" a"_s,      u"a "_s,         u"\u212a"_s, u"k"_s,
        u"K"_s,
    };
    auto rs = db->OpenRecordset(u"SELECT * FROM T"_s);
    int n = 0;
    for (const QString& a : values) {
        rs->AddNew();
        rs->SetField(u"Num"_s, QString::number(++n));
        rs->SetField(u"A"_s, a);
        // n has already gone up, so the first row pairs "" with values[7], which is "a". There are
        // 41 values, and 7 shares no factor with 41, so B receives each value once but in another
        // order than A.
        rs->SetField(u"B"_s, values[(n * 7) % values.size()]);
        rs->Update();
    }
    // The scan below tests that a value is present before comparing it, so this row is never in
    // the expected set and the range must leave it out for every text, the empty one included.
    rs->AddNew();  // a row of Nulls
    rs->SetField(u"Num"_s, QString::number(++n));
    rs->Update();

    QStringList texts = values;
    // Some of these are stored in another casing only: "AB" beside "ab" and "aB", or "éT" beside
    // "Été".
    texts << u"@"_s << u"A@"_s << u"a\x7f"_s << u"\x7f"_s << u"AB"_s << u"a\u00c9"_s
          << u"\u00e9T"_s;
    for (const QString& text : texts) {
        // A multiset keeps duplicates, so a row handed over twice because both of its columns
        // match would differ from the scan, which adds each row once. The order of the rows does
        // not matter.
        std::multiset<QString> viaRange, viaScan;
        selectRowsBeginningWith(
            *db, u"T"_s, {u"A"_s, u"B"_s}, text,
            [&](const std::vector<FieldValue>& row) { viaRange.insert(*row[0]); });
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            const FieldValue a = rs->Field(u"A"_s), b = rs->Field(u"B"_s);
            if ((a && beginsWithIgnoringCase(*a, text)) || (b && beginsWithIgnoringCase(*b, text)))
                viaScan.insert(*rs->Field(u"Num"_s));
        }
        EXPECT_EQ(viaRange, viaScan) << "text " << QString(text).toStdString();
    }
}

TEST(PrefixQuery, UnknownColumnIsAnError) {
    test::SharedFolder folder;
    auto db = Database::Create(folder.path());
    db->Execute(u"CREATE TABLE T(A TEXT (20))"_s);
    try {
        // The name closes a bracket and adds a condition. It has to be looked up as a column and
        // fail, not become part of the statement.
        selectRowsBeginningWith(*db, u"T"_s, {u"A) OR (1=1"_s}, u"x"_s, [](const auto&) {});
        FAIL() << "no error";
    } catch (const DbError& e) {
        // The number is compared, so a syntax error from the database would not pass as the
        // expected refusal.
        EXPECT_EQ(e.number(), err::ItemNotFound);
    }
}

// ---- The service over a real local socket ------------------------------------------------

// Runs `client` on its own thread while this thread serves events, as the window does.
template <class Fn>
void WhileServing(Fn client) {
    // The application must exist before events are processed here. Sockets used by the client
    // should be created inside `client`, since a QLocalSocket belongs to the thread that makes it.
    App();
    std::atomic<bool> done{false};
    std::thread t([&] {
        client();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The time limit ends only the event loop; join still waits for the client, so the client's
    // own waits need limits too. After join, the caller can read what the client wrote without
    // further locking.
    while (!done && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
}

// Sends raw frames and reads the answers, for what the client function never sends.
struct RawClient {
    // The client thread runs no event loop, so connecting, sending and receiving each rely on the
    // blocking waitFor calls.
    QLocalSocket socket;
    explicit RawClient(const QString& path) {
        socket.connectToServer(path);
        socket.waitForConnected(5000);
    }
    void send(char type, const QByteArray& payload) {
        socket.write(lookup_frame::Encode(type, payload));
        socket.waitForBytesWritten(5000);
    }
    std::pair<char, QByteArray> receive() {
        // A frame is one type byte, a four-byte big-endian length and the payload, and it may
        // arrive in pieces, hence the loops. A timeout or a hang-up gives type 0, which differs
        // from the 'D', 'A' and 'N' that the tests look for.
        while (socket.bytesAvailable() < lookup_frame::HeaderSize)
            if (!socket.waitForReadyRead(5000)) return {0, {}};
        const QByteArray header = socket.read(lookup_frame::HeaderSize);
        const quint32 length = qFromBigEndian<quint32>(header.constData() + 1);
        while (socket.bytesAvailable() < qint64(length))
            if (!socket.waitForReadyRead(5000)) return {0, {}};
        return {header[0], socket.read(length)};
    }
};

class ServiceTest : public LookupTest {
  protected:
    void SetUp() override {
        LookupTest::SetUp();
        App();
        ASSERT_TRUE(runtime.isValid());
        // The socket lies in a folder made for this test, so a service already running for the
        // user is not touched. CliTest points XDG_RUNTIME_DIR at the same folder, and the command
        // then finds this file name by itself.
        path = runtime.path() + u"/Vantrope-System"_s;
    }
    QTemporaryDir runtime;
    QString path;
};

TEST_F(ServiceTest, AnswersText19BeforeAndAfterALookUp) {
    AddSurnames({u"Smith"_s});
    LookupService service(station, nullptr, path);
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    EXPECT_EQ(service.text19(), u"DDE/Text19"_s);

    // An execute frame runs a look-up and is answered by an empty 'A'; the reply is fetched by a
    // separate request for Text19 and comes back as 'D'. Anything refused gets 'N'.
    std::vector<std::pair<char, QByteArray>> answers;
    LookupAnswer viaClient;
    WhileServing([&] {
        RawClient raw(path);
        raw.send(lookup_frame::Request, "Text19");
        answers.push_back(raw.receive());
        raw.send(lookup_frame::Execute, "smi");
        answers.push_back(raw.receive());
        // The item name is accepted in any case, and the text is now the result of the look-up
        // instead of the initial one.
        raw.send(lookup_frame::Request, "TEXT19");
        answers.push_back(raw.receive());
        // An unknown item is refused, but the connection stays usable for the frames that follow.
        raw.send(lookup_frame::Request, "Text20");
        answers.push_back(raw.receive());
        raw.send(lookup_frame::Execute, "nobody");  // several look-ups on one connection
        answers.push_back(raw.receive());
        raw.send(lookup_frame::Request, "Text19");
        answers.push_back(raw.receive());
        viaClient = lookupViaService(u"SMITH"_s, path, 10000);
    });
    // The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0], (std::pair<char, QByteArray>{'D', "DDE/Text19"}));
    EXPECT_EQ(answers[1], (std::pair<char, QByteArray>{'A', ""}));
    EXPECT_EQ(answers[2], (std::pair<char, QByteArray>{'D', "1\x1bSmith\t\x1b\t"}));
    EXPECT_EQ(answers[3].first, 'N');
    EXPECT_EQ(answers[4].first, 'A');
    EXPECT_EQ(answers[5], (std::pair<char, QByteArray>{'D', "[NO MATCHES]\t"}));
    EXPECT_EQ(viaClient.status, LookupAnswer::Status::Ok) << viaClient.error.toStdString();
    EXPECT_EQ(viaClient.text, u"1\x1bSmith\t\x1b\t"_s);
    // The client used a connection of its own, yet the service's text is the one it received:
    // Text19 belongs to the service and not to a connection.
    EXPECT_EQ(service.text19(), viaClient.text);
    EXPECT_TRUE(ui.said.empty());
}

TEST_F(ServiceTest, AnExecuteSentJustBeforeHangingUpIsCarriedOut) {
    AddSurnames({u"Smith"_s});
    LookupService service(station, nullptr, path);
    ASSERT_TRUE(service.start());
    WhileServing([&] {
        RawClient raw(path);
        raw.send(lookup_frame::Execute, "smi");
        // The client leaves without reading the answer, so the service may find the frame and the
        // hang-up waiting together.
        raw.socket.disconnectFromServer();
    });
    QElapsedTimer clock;
    clock.start();
    // The client thread can be done before the service has read the frame, so events are processed
    // until the text changes or five seconds pass.
    while (service.text19() == kText19Initial && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(service.text19(), u"1\x1bSmith\t\x1b\t"_s);
}

TEST_F(ServiceTest, TextsPassTheSocketUnchanged) {
    // The text holds the reply's own separators, line ends, a NUL, a character of two UTF-16 units
    // and a space at the end, any of which could be lost on the way through the socket.
    const QString odd = u"Odd\x1b\t\n\r"_s + QChar(u'\0') + u" \u00e9\U0001F600 "_s;
    AddSurnames({odd + u"tail"_s, u"Odd"_s});
    LookupService service(station, nullptr, path);
    ASSERT_TRUE(service.start());
    LookupAnswer whole, prefix, empty;
    WhileServing([&] {
        whole = lookupViaService(odd, path, 10000);
        // The last character is the space, so cutting it off does not split the two-unit character
        // before it. The shorter text still begins the same single record.
        prefix = lookupViaService(odd.left(odd.size() - 1), path, 10000);
        empty = lookupViaService(QString(), path, 10000);
    });
    EXPECT_EQ(whole.text, lookupItemText(station, odd));
    EXPECT_EQ(whole.text.left(2), u"1\x1b"_s);
    EXPECT_EQ(prefix.text, whole.text);
    // The empty text lists both records. Only the count is read, since the odd surname contains
    // ESC and would confuse Names.
    EXPECT_EQ(empty.text.left(2), u"2\x1b"_s);
}

TEST_F(ServiceTest, RefusesOversizedAndUnknownFrames) {
    LookupService service(station, nullptr, path);
    ASSERT_TRUE(service.start());
    std::pair<char, QByteArray> tooLong, unknown;
    WhileServing([&] {
        RawClient a(path);
        // An empty frame is encoded and its length then overwritten with one more than the limit.
        // No payload follows, so the refusal has to come from the length alone.
        QByteArray header = lookup_frame::Encode(lookup_frame::Execute, {});
        qToBigEndian<quint32>(lookup_frame::MaxRequest + 1, header.data() + 1);
        a.socket.write(header);
        a.socket.waitForBytesWritten(5000);
        tooLong = a.receive();
        RawClient b(path);
        b.send('Z', "what");
        unknown = b.receive();
    });
    EXPECT_EQ(tooLong.first, 'N');
    EXPECT_EQ(unknown.first, 'N');
    // Neither refused frame ran a look-up, so the text is still the initial one.
    EXPECT_EQ(service.text19(), u"DDE/Text19"_s);
}

TEST_F(ServiceTest, SecondServiceIsRefusedAndAStaleSocketReplaced) {
    {
        LookupService first(station, nullptr, path);
        ASSERT_TRUE(first.start());
        // The first service is still listening on this path, so the second must fail and give a
        // reason. Both are gone at the end of the block.
        LookupService second(station, nullptr, path);
        EXPECT_FALSE(second.start());
        EXPECT_FALSE(second.errorString().isEmpty());
    }
    // A socket file whose program has gone, as a crash leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroing the address leaves a NUL after the path bytes copied in below.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray file = QFile::encodeName(path);
    std::memcpy(addr.sun_path, file.constData(), size_t(file.size()));
    // bind creates the socket file and fails if the name is taken, so it also shows that the first
    // service removed its own. Closing the descriptor leaves the file behind with nobody
    // listening, and the third service has to tell that from a live one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    LookupService third(station, nullptr, path);
    EXPECT_TRUE(third.start()) << third.errorString().toStdString();
}

TEST_F(ServiceTest, NoServiceMeansNotRunning) {
    App();
    EXPECT_EQ(lookupViaService(u"x"_s, path, 2000).status, LookupAnswer::Status::NotRunning);
}

TEST_F(ServiceTest, OnlyTheSameUserGetsIn) {
    // A folder others may enter, so that only the socket itself keeps them out.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    LookupService service(station, nullptr, path);
    ASSERT_TRUE(service.start());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask covers the group and other bits, so 0600 passes and 0660 does not.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Changing to another user takes root, so an ordinary run ends here with only the file mode
    // and owner checked.
    if (::geteuid() != 0) GTEST_SKIP() << "trying another user needs root";

    // As another user: the socket file refuses; opened up by force, the service itself
    // hangs up without an answer.
    const QByteArray file = QFile::encodeName(path);
    // Runs a client as user 65534 and returns its exit code: 1 when connecting fails, 2 when the
    // service hangs up, 3 when it answers, 10 when the user could not be changed, and -1 when the
    // child did not exit by itself.
    auto asNobody = [&] {
        // The child makes plain system calls and leaves through _exit, so it runs no destructors
        // or exit handlers on its copies of the parent's objects, which could remove the socket
        // file or the folders.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(10);
            // The group goes first, because a process that has given up root may no longer change
            // it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, file.constData(), size_t(file.size()));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
            // A complete execute frame: the type, the length 1 in four big-endian bytes, and the
            // payload "x".
            const char frame[] = {'E', 0, 0, 0, 1, 'x'};
            if (::write(fd, frame, sizeof frame) != ssize_t(sizeof frame)) ::_exit(2);
            char answer = 0;
            ::_exit(::read(fd, &answer, 1) > 0 ? 3 : 2);  // 3: it answered
        }
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        // WNOHANG lets this process go on serving while the child waits for it. The child's alarm
        // at 10 seconds comes before the limit of 15, so a stuck child is ended by its signal and
        // reported as -1.
        while (::waitpid(pid, &status, WNOHANG) == 0 && clock.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asNobody(), 1);  // connect refused
    // With the file open to everyone the connection succeeds, and the service has to turn the
    // other user away itself.
    ASSERT_EQ(::chmod(file.constData(), 0777), 0);
    EXPECT_EQ(asNobody(), 2);  // connected, but hung up on
    // The child's frame was well formed, so an unchanged text shows that it was not carried out.
    EXPECT_EQ(service.text19(), u"DDE/Text19"_s);
}

// ---- The command line ----------------------------------------------------------------------

struct CliRun {
    int status = -1;
    QByteArray out, err;
};

class CliTest : public ServiceTest {
  protected:
    CliRun Vantrope(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both folders are temporary, so the command sees neither the user's settings nor a
        // service the user has running.
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"XDG_CONFIG_HOME"_s, config.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VANTROPE_EXECUTABLE), args);
        QElapsedTimer clock;
        clock.start();
        // The service under test lives in this process, so a plain wait for the command would
        // leave it unanswered. Short waits alternate with event processing instead.
        while (p.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            p.waitForFinished(5);
        }
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QTemporaryDir config;
};

TEST_F(CliTest, PrintsText19WithoutALineEnd) {
    AddSurnames({u"Smith"_s});
    const QString dir = folder.dir.path();
    // With --dir the command reads the database in that folder itself; no service has been started
    // at this point.
    CliRun r = Vantrope({u"lookup"_s, u"--dir"_s, dir, u"SMI"_s});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1\x1bSmith\t\x1b\t");
    r = Vantrope({u"lookup"_s, u"--dir"_s, dir, u"x"_s});
    EXPECT_EQ(r.out, "[NO MATCHES]\t");
    // An empty argument is still a text to look up and lists the one record, while leaving the
    // argument out altogether gives status 2 further down.
    r = Vantrope({u"lookup"_s, u"--dir"_s, dir, u""_s});
    EXPECT_EQ(r.out, "1\x1bSmith\t\x1b\t");

    // No database there: the engine's message, status 1.
    r = Vantrope({u"lookup"_s, u"--dir"_s, config.path(), u"x"_s});
    // The configuration folder serves here simply as an existing folder without a database.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("VANTROPE.MDB")) << r.err.toStdString();

    // No window: said on stderr, status 1.
    r = Vantrope({u"lookup"_s, u"smi"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(r.err.isEmpty());

    // A running service answers instead.
    LookupService service(station, nullptr, runtime.path() + u"/Vantrope-System"_s);
    ASSERT_TRUE(service.start());
    // These are the same arguments that failed above, and now they succeed because a service is
    // listening.
    r = Vantrope({u"lookup"_s, u"smi"_s});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1\x1bSmith\t\x1b\t");
    // The service's own text has changed, which proves that the reply came through it and not from
    // the file directly.
    EXPECT_EQ(service.text19(), u"1\x1bSmith\t\x1b\t"_s);

    EXPECT_EQ(Vantrope({u"lookup"_s}).status, 2);

    // A database the look-up cannot read: the macro's reply is still well formed, but the
    // command says it failed.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path().toUtf8().constData(), &raw), SQLITE_OK);
    // Renaming the column leaves a file that still opens but on which the look-up's query fails.
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE Records RENAME COLUMN Surname TO Family_Name", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    r = Vantrope({u"lookup"_s, u"--dir"_s, dir, u"SMI"_s});
    // Standard output is the same as for a plain miss, so a caller has to go by the status and the
    // message on stderr.
    EXPECT_EQ(r.out, "[NO MATCHES]\t");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("Surname")) << r.err.toStdString();
}

}  // namespace
