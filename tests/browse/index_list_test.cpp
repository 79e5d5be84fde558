/*
 * Checks how the index list is built, kept consistent while other events run, and used to open
 * records. The first tests cover the pure helpers for column width, headings, name cells and
 * record numbers. The ListPage fixture then builds real lists and uses the hook called when the
 * build lets window events run, so a test can change data, list state or locks at a chosen point
 * between rows. Recorded controls and progress texts show what the window would display. Most
 * builds start either through timer2Tick, which needs the Pending state, or directly through
 * Rebuild_List.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "browse/index_list.h"
#include "browse_fixture.h"
#include "enhance/enhance_run.h"
#include "records/edit_buffer.h"
#include "records/navigation.h"
#include "records/report_error.h"
#include "records/save.h"

using namespace vt;
using namespace vt::test;

namespace {

// The column rule done the slow way, one character or one space at a time.
QString fitOneByOne(QString text, const MeasureTwips& measure) {
    // Two limits are at work. Text wider than kColumnTwips is not padded, but it is cut only when
    // it also exceeds kColumnMaxTwips, so a width between the two passes unchanged.
    if (measure(text) > kColumnTwips) {
        while (measure(text) > kColumnMaxTwips) text.chop(1);
        return text;
    }
    while (measure(text + u' ') < kColumnTwips) text += u' ';
    return text;
}

// A space is 210 twips here and any other character at most 90 + 6 x 10 = 150. A fast padding
// calculation that assumes narrow spaces would go wrong under this measure.
int wideSpaceTwips(const QString& text) {
    int w = 0;
    for (QChar c : text) w += c == u' ' ? 210 : 90 + (c.unicode() % 7) * 10;
    return w;
}

// Every prefix of the source is tried, from the empty text to the full one. The lengths thus run
// through padding, the untouched range and cutting, and some prefixes end in blanks. The slow rule
// serves as the reference for all three measures.
TEST(FitToColumn, AgreesWithTheOneCharacterAtATimeRule) {
    const std::vector<std::pair<const char*, MeasureTwips>> measures{
        {"toy", ToyTwips}, {"fixed", fixedPitchTwips}, {"wide space", wideSpaceTwips}};
    const QString source =
        QStringLiteral("Smith, Mr John WWW Goldsmiths And Partners mmmm iiii ZZZZ  ");
    for (const auto& [name, measure] : measures) {
        for (int length = 0; length <= source.size(); ++length) {
            const QString text = source.left(length);
            EXPECT_EQ(fitToColumn(text, measure), fitOneByOne(text, measure))
                << name << " measure, text \"" << text.toStdString() << '"';
        }
    }
}

TEST(FitToColumn, PadsCutsAndLeavesTheMiddleAlone) {
    // 300 twips of text take 39 spaces: 300 + 39 x 45 = 2055, one more would reach 2100.
    EXPECT_EQ(fitToColumn(QStringLiteral("abc"), ToyTwips),
              QStringLiteral("abc") + QString(39, u' '));
    // This width lies between the two limits: wide enough to need no padding, not wide enough to
    // be cut.
    const QString middle(22, u'a');  // 2200 twips
    EXPECT_EQ(fitToColumn(middle, ToyTwips), middle);
    // 30 capitals are 4500 twips wide: 16 of them are 2400, 17 would be 2550.
    EXPECT_EQ(fitToColumn(QString(30, u'W'), ToyTwips), QString(16, u'W'));
    // A measure that gives spaces no width cannot pad for ever.
    EXPECT_EQ(fitToColumn(QStringLiteral("ab"),
                          [](const QString& t) { return int(t.trimmed().size()) * 100; }),
              QStringLiteral("ab"));
}

// Underscores turn into blanks except for one at the very end, so "Address_Line_" keeps its last
// one. An extra field's number is one more than its caption index: Extra_Field_2 takes
// captions[1]. Underscores in the caption itself are replaced as well.
TEST(ListText, HeadingsCaptionsAndUnderscores) {
    std::array<QString, 10> captions;
    captions.fill(kNotUsed);
    captions[1] = QStringLiteral("Birthday");
    captions[3] = QStringLiteral("Next_Of_Kin");
    const std::vector<std::pair<QString, QString>> cases{
        {"Full_Name", "Full Name"},
        {"Company_Name", "Company Name"},
        {"Telephone", "Telephone"},
        {"Extra_Field_2", "Birthday"},
        {"Extra_Field_4", "Next Of Kin"},
        {"Address_Line_", "Address Line_"},
        {"_", "_"},
        {"", ""},
        {"extra_field_2", "extra field 2"},  // only the exact column name takes the caption
    };
    for (const auto& [setting, heading] : cases)
        EXPECT_EQ(listHeading(setting, captions), heading) << setting.toStdString();
}

// The comma follows the surname even when that is empty, and a missing title leaves its blank
// behind, hence "Smith,  John" with two blanks. Blanks at the end are dropped, and three empty
// parts give an empty cell instead of a lone comma.
TEST(ListText, FullNameCell) {
    struct Case {
        const char *surname, *title, *first, *cell;
    };
    const Case cases[] = {
        {"Smith", "Mr", "John", "Smith, Mr John"},
        {"Smith", "", "", "Smith,"},
        {"", "", "", ""},
        {"Smith", "", "John", "Smith,  John"},
        {"", "Mr", "John", ", Mr John"},
        {"", "", "John", ",  John"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fullNameCell(QString::fromUtf8(c.surname), QString::fromUtf8(c.title),
                               QString::fromUtf8(c.first)),
                  QString::fromUtf8(c.cell));
}

// The number is read from the text after the last tab, and reading stops at the first character
// that is neither a digit nor a blank. No tab gives -1, which callers can tell from the 0 of an
// empty number.
TEST(ListText, RecordNumberOfALine) {
    const std::vector<std::pair<QString, long long>> cases{
        {"Smith,\tAcme\t0123\t\t37", 37},
        {"name\taddress\t\t\t\t 1234", 1234},
        {"no tab at all 12", -1},
        {"x\t12345678901", 123456789},  // nine characters at most
        {"x\t 12 3", 123},              // blanks inside are passed over
        {"x\t7a9", 7},
        {"x\t", 0},
    };
    for (const auto& [line, number] : cases)
        EXPECT_EQ(lineRecordNumber(line), number) << line.toStdString();
}

// Comparing only the end of a line would make "37" hit the line of 137 and "7" hit all three. When
// a number occurs twice the first line is taken.
TEST(ListText, LineToSelectMatchesTheWholeNumber) {
    const QStringList lines{"a\t\t\t\t137", "b\t\t\t\t37", "c\t\t\t\t37"};
    EXPECT_EQ(lineToSelect(lines, QStringLiteral("37")), 1);
    EXPECT_EQ(lineToSelect(lines, QStringLiteral("137")), 0);
    EXPECT_EQ(lineToSelect(lines, QStringLiteral("7")), -1);
    EXPECT_EQ(lineToSelect(lines, QString()), -1);  // a new record
}

class ListPage : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::SetBusyTimeout(200);
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Member No");
        form.lengths[0] = QStringLiteral("10");
        form.descriptions[1] = QStringLiteral("Birthday");
        form.lengths[1] = QStringLiteral("10");
        CreateDatabase(folder, form);
        ASSERT_TRUE(a.Open());
        page.measure = ToyTwips;
        page.controls = &controls;
        // Connects the station's callbacks to the page and to the progress log as a window would.
        // "<clear>" marks the removal of the progress text, so tests can check that it comes last.
        a->onListCleared = [this] { clearList(page); };
        a->onProgress = [this](const QString& text, double) { progress << text; };
        a->onProgressClear = [this] { progress << QStringLiteral("<clear>"); };
        // timer2Tick does nothing in this state. Tests of the start-up build set Pending
        // themselves once their rows are in.
        a->listState = ListState::Idle;
    }
    static QString fit(const QString& text) { return fitToColumn(text, ToyTwips); }
    // Builds the expected form of a list line: three fitted cells, each followed by a tab, then
    // one more tab and the number.
    static QString line(const QString& c1, const QString& c2, const QString& c3,
                        const QString& number) {
        return fit(c1) + u'\t' + fit(c2) + u'\t' + fit(c3) + QLatin1String("\t\t") + number;
    }
    void show(const QString& number) {
        a->Records().FindFirst(QStringLiteral("Record_Number = ") + number);
        Display_Record(a.station);
    }
    // Runs `fn` at the n-th time the build lets window events run, once.
    void atYield(int n, std::function<void()> fn) {
        // The counter is shared because the callback is copied into the hook and must keep
        // counting across calls. It goes on past n, so fn does not run again when a build
        // restarts.
        auto calls = std::make_shared<int>(0);
        a.ui.onProcessEvents = [calls, n, fn] {
            if (++*calls == n) fn();
        };
    }

    SharedFolder folder;
    TestStation a{folder, QStringLiteral("ALICE")};
    // Built from the station, so it must be declared after it.
    IndexListPage page{a.station};
    RecordingControls controls;
    QStringList progress;
};

// The record without a surname sorts first, and its name cell is all padding. The heading ends
// with a tab after its third cell. Exactly one suspend and one resume show that the controls are
// held once for the whole build.
TEST_F(ListPage, DefaultColumnsGiveTheHeadingAndOneLinePerRecord) {
    const QStringList n = AddRows(a.station, {
                                                 {{"Title", "Mr"},
                                                  {"First_Name", "John"},
                                                  {"Surname", "Smith"},
                                                  {"Company_Name", "Acme"},
                                                  {"Telephone", "0123"}},
                                                 {{"Surname", "Jones"}},
                                                 {{"Company_Name", "Nameless Ltd"}},
                                             });
    Rebuild_List(page);
    EXPECT_EQ(page.heading,
              fit("Full Name") + u'\t' + fit("Company Name") + u'\t' + fit("Telephone") + u'\t');
    EXPECT_EQ(page.lines,
              (QStringList{line("", "Nameless Ltd", "", n[2]), line("Jones,", "", "", n[1]),
                           line("Smith, Mr John", "Acme", "0123", n[0])}));
    EXPECT_EQ(fit("Full Name"),
              QStringLiteral("Full Name") + QString(25, u' '));  // 945 + 25 x 45 = 2070
    EXPECT_EQ(progress.last(2), (QStringList{"Rebuilding List (100%)", "<clear>"}));
    EXPECT_EQ(a->listState, ListState::Idle);
    EXPECT_TRUE(controls.find && controls.listButton && controls.refresh && controls.menus &&
                controls.preferences);
    EXPECT_FALSE(controls.suspended);
    EXPECT_EQ(controls.calls, (std::vector<QString>{"suspend", "resume"}));
    EXPECT_TRUE(a.ui.said.empty());
}

// Both settings lead to the same field, one by column name and one by caption, so heading and
// value appear twice. The blanks around the stored value are removed before the cell is fitted.
TEST_F(ListPage, ExtraFieldColumnsShowTheirCaptionAndValues) {
    a->settings.displayField2 = QStringLiteral("Extra_Field_2");
    a->settings.displayField3 = QStringLiteral("Birthday");  // a caption names its field too
    const QStringList n =
        AddRows(a.station, {{{"Surname", "Smith"}, {"Extra_Field_2", " 1 May "}}});
    Rebuild_List(page);
    EXPECT_EQ(page.heading,
              fit("Full Name") + u'\t' + fit("Birthday") + u'\t' + fit("Birthday") + u'\t');
    EXPECT_EQ(page.lines, QStringList{line("Smith,", "1 May", "1 May", n[0])});
}

TEST_F(ListPage, WideCellsAreCutFromTheRight) {
    const QString company = QStringLiteral("WORLDWIDE MANUFACTURING AND HOLDINGS COMPANY");
    AddRows(a.station, {{{"Surname", "Smith"}, {"Company_Name", company}}});
    Rebuild_List(page);
    // The cell must be the longest prefix that fits: it is within the maximum, and one more
    // character of the company name would exceed it.
    const QString cell = page.lines[0].section(u'\t', 1, 1);
    EXPECT_TRUE(company.startsWith(cell));
    EXPECT_LE(ToyTwips(cell), kColumnMaxTwips);
    EXPECT_GT(ToyTwips(company.left(cell.size() + 1)), kColumnMaxTwips);
}

TEST_F(ListPage, AColumnThatIsNoFieldStaysEmptyAndIsNamedOnce) {
    a->settings.displayField3 = QStringLiteral("Nonsense");
    const QStringList n = AddRows(
        a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}, {{"Surname", "Clark"}}});
    // An enhance run in the middle sends the build back to its start: still one message.
    a->listState = ListState::Pending;
    int enhanceRuns = 0;
    page.enhanceData = [&] { ++enhanceRuns; };
    // The third yield comes after the second row: one yield precedes the rows and one follows each
    // of them. The enhance step here only counts its calls, so the data is the same in both passes
    // and the second pass would meet the unknown column again.
    atYield(3, [this] { a->listState = ListState::EnhanceDeferred; });
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_EQ(enhanceRuns, 1);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(a.ui.said[0].text,
              QStringLiteral(
                  "Index Page Output Field 3 (\"Nonsense\")\nIs Not A Field Of This Database."));
    EXPECT_EQ(page.heading.section(u'\t', 2, 2), fit("Nonsense"));
    EXPECT_EQ(page.lines, (QStringList{line("Adams,", "", "", n[0]), line("Brown,", "", "", n[1]),
                                       line("Clark,", "", "", n[2])}));
    EXPECT_EQ(a->listState, ListState::Idle);
}

TEST_F(ListPage, StartUpBuildLeavesTheWindowUsable) {
    std::vector<std::map<QString, QString>> rows;
    for (int i = 0; i < 25; ++i)
        rows.push_back({{"Surname", QStringLiteral("Name%1").arg(i, 2, 10, QChar(u'0'))}});
    AddRows(a.station, rows);
    // The state is Idle, so the tick reports that it did nothing and leaves the page empty.
    EXPECT_FALSE(timer2Tick(page));  // no build pending
    EXPECT_TRUE(page.lines.isEmpty());

    a->listState = ListState::Pending;
    int yields = 0;
    // Records that the fifth yield was reached; without it the checks inside the hook could be
    // skipped unnoticed.
    bool checked = false;
    a.ui.onProcessEvents = [&] {
        ++yields;
        if (yields == 5) {
            checked = true;
            // The start-up build leaves Find, Refresh and the menus enabled but holds Preferences
            // and the list button, the reverse of an explicit build.
            EXPECT_EQ(a->listState, ListState::StartUpBuild);
            EXPECT_TRUE(controls.find);
            EXPECT_TRUE(controls.menus);
            EXPECT_TRUE(controls.refresh);
            EXPECT_FALSE(controls.preferences);
            EXPECT_FALSE(controls.listButton);
            EXPECT_TRUE(controls.suspended);
        }
    };
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_TRUE(checked);
    EXPECT_EQ(yields, 1 + 25 + 1);  // step 4, every row, the finish
    EXPECT_EQ(page.lines.size(), 25);
    EXPECT_EQ(a->listState, ListState::Idle);
    EXPECT_TRUE(controls.preferences && controls.listButton);
}

TEST_F(ListPage, ExplicitBuildHoldsTheMenusAndYieldsEveryTenRows) {
    std::vector<std::map<QString, QString>> rows(25, {{"Surname", "Same"}});
    AddRows(a.station, rows);
    int yields = 0;
    a.ui.onProcessEvents = [&] {
        // The second yield falls at row 10, in the middle of the build; the first one precedes the
        // rows.
        if (++yields != 2) return;
        EXPECT_FALSE(controls.find);
        EXPECT_FALSE(controls.refresh);
        EXPECT_FALSE(controls.menus);
        EXPECT_FALSE(controls.listButton);
        EXPECT_TRUE(controls.preferences);
        EXPECT_TRUE(page.Building());
        // A double-click and a second Refresh meanwhile do nothing.
        const QString before = a->buffer.label22;
        // Yields let window events in, so a click can arrive while the lines are incomplete. The
        // nested calls must return at once; a nested build that really ran would also raise the
        // yield count checked below.
        openChosenRecord(page, QStringLiteral("x\t\t\t\t99"));
        EXPECT_EQ(a->buffer.label22, before);
        Rebuild_List(page);
    };
    Rebuild_List(page);
    EXPECT_EQ(yields, 1 + 2 + 1);  // step 4, rows 10 and 20, the finish
    EXPECT_EQ(page.lines.size(), 25);
    EXPECT_TRUE(controls.find && controls.refresh && controls.menus && controls.listButton);
}

// The build does not call the enhance run from inside the event hook. The hook only sets the
// state, the build notices it between rows, stops, runs enhanceData and starts over. Three lines
// at the end prove that the row from the abandoned pass was dropped, and their spelling that the
// new pass read the changed data.
TEST_F(ListPage, EnhanceDataChosenDuringTheStartUpBuildRunsAndTheListIsBuiltAgain) {
    AddRows(
        a.station,
        {{{"Surname", "smith"}, {"Title", "mr"}}, {{"Surname", "JONES"}}, {{"Surname", "brown"}}});
    a->listState = ListState::Pending;
    page.enhanceData = [this] { Enhance_Data(a.station); };
    atYield(2, [this] {
        a->listState = ListState::EnhanceDeferred;
    });  // the first row is in; the build stops at the next
    EXPECT_TRUE(timer2Tick(page));
    ASSERT_EQ(page.lines.size(), 3);
    EXPECT_EQ(page.lines[0].section(u'\t', 0, 0).trimmed(), QStringLiteral("Brown,"));
    EXPECT_EQ(page.lines[1].section(u'\t', 0, 0).trimmed(), QStringLiteral("Jones,"));
    EXPECT_EQ(page.lines[2].section(u'\t', 0, 0).trimmed(), QStringLiteral("Smith, Mr"));
    EXPECT_TRUE(progress.filter(QStringLiteral("Enhancing Data (")).size() > 0);
    EXPECT_EQ(progress.last(2), (QStringList{"Rebuilding List (100%)", "<clear>"}));
    EXPECT_EQ(a->listState, ListState::Idle);
    EXPECT_TRUE(controls.preferences && controls.listButton && controls.find && controls.menus);
}

TEST_F(ListPage, NetworkPreferencesChosenDuringTheStartUpBuildOpensTheNewFolder) {
    AddRows(a.station, {{{"Surname", "Here"}}, {{"Surname", "Here too"}}});
    SharedFolder other;
    CreateDatabase(other);
    {
        TestStation b{other, QStringLiteral("BOB")};
        ASSERT_TRUE(b.Open());
        AddRows(b.station, {{{"Surname", "There"}}});
    }
    a->iniFile = folder.path(QStringLiteral("Vantrope.ini"));
    // Queues the answer for the location prompt, which the deferred state triggers once the build
    // has stopped. The ini path above points into the temporary folder, so the settings file lies
    // there for this test.
    a.ui.locationTexts.push_back(other.folder());
    a->listState = ListState::Pending;
    atYield(2, [this] { a->listState = ListState::LocationDeferred; });
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_EQ(a->settings.networkPath, other.folder());
    ASSERT_EQ(page.lines.size(), 1);
    EXPECT_TRUE(page.lines[0].startsWith(QStringLiteral("There,")));
    // The change of folder must reach the record page as well as the list, and changingLocation
    // must be back at 0.
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("There"));
    EXPECT_EQ(a->listState, ListState::Idle);
    EXPECT_EQ(a->changingLocation, 0);
    EXPECT_TRUE(controls.preferences && controls.listButton && controls.find && controls.menus);
    EXPECT_FALSE(controls.suspended);
}

// No location text is queued, so the prompt counts as cancelled. The build had already stopped
// after one row and has to run again, otherwise the list would hold a single line.
TEST_F(ListPage, NetworkPreferencesCancelledDuringTheBuildBuildsTheListInFull) {
    AddRows(a.station, {{{"Surname", "One"}}, {{"Surname", "Two"}}, {{"Surname", "Three"}}});
    const QString before = a->settings.networkPath;
    a->listState = ListState::Pending;
    atYield(2, [this] { a->listState = ListState::LocationDeferred; });
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_EQ(a->settings.networkPath, before);
    EXPECT_EQ(page.lines.size(), 3);
    EXPECT_EQ(a->listState, ListState::Idle);
}

// The deletion happens after the build has begun, so the row was there when it started. A row that
// has vanished by the time it is reached is skipped without a message and without an empty line.
TEST_F(ListPage, RowsDeletedByAnotherStationMeanwhileAreLeftOut) {
    const QStringList n = AddRows(
        a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}, {{"Surname", "Clark"}}});
    TestStation b{folder, QStringLiteral("BOB")};
    ASSERT_TRUE(b.Open());
    a->listState = ListState::Pending;
    // After the first row the other station deletes the last one.
    atYield(2, [&] {
        b->Records().FindFirst(QStringLiteral("Record_Number = ") + n[2]);
        Display_Record(b.station);
        Delete_Record(b.station);
    });
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_EQ(page.lines,
              (QStringList{line("Adams,", "", "", n[0]), line("Brown,", "", "", n[1])}));
    EXPECT_TRUE(a.ui.said.empty());
}

TEST_F(ListPage, ChangesByThisStationDuringTheBuildShow) {
    const QStringList n = AddRows(a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}});
    a->listState = ListState::Pending;
    // Brown is put on show before the build and edited after Adams has been listed. The build must
    // read each row when it gets there, and it must not disturb the record being edited. The two
    // blanks in the expected name come from the missing title.
    show(n[1]);
    atYield(2, [&] {
        ASSERT_TRUE(a.Type(kForenameBox, u'X'));
        Save_Record(a.station);
    });
    EXPECT_TRUE(timer2Tick(page));
    EXPECT_EQ(page.lines[1], line("Brown,  X", "", "", n[1]));
}

class LockedFile : public ListPage {
  protected:
    // Opens a second connection straight through SQLite and holds an exclusive transaction, so the
    // station's own access to the file fails until unlock(). A failed ASSERT here leaves only
    // lock(), not the calling test.
    void lock() {
        ASSERT_EQ(sqlite3_open(folder.path().toUtf8().constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void unlock() {
        // May be called twice: a test can unlock during the build and TearDown calls it again.
        // Clearing raw makes the second call do nothing. TearDown runs before the members are
        // destroyed, so the lock is gone before the station closes and the folder is removed.
        if (!raw) return;
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        raw = nullptr;
    }
    void TearDown() override { unlock(); }
    sqlite3* raw = nullptr;
};

TEST_F(LockedFile, AnEngineErrorThatPassesRestartsTheBuild) {
    const QStringList n = AddRows(a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}});
    lock();
    // Each start of the build yields once before it reads rows, so the first yield belongs to the
    // failed attempt and the second to the next one. The lock is released in time for that
    // attempt, and the user sees no message.
    atYield(2, [this] { unlock(); });  // the second start finds the file free
    Rebuild_List(page);
    EXPECT_EQ(page.lines,
              (QStringList{line("Adams,", "", "", n[0]), line("Brown,", "", "", n[1])}));
    EXPECT_TRUE(a.ui.said.empty());
}

TEST_F(LockedFile, AnEngineErrorThatStaysEndsTheBuildWithAMessage) {
    AddRows(a.station, {{{"Surname", "Adams"}}});
    page.lines = QStringList{QStringLiteral("old line")};
    lock();
    // The lock is never released, so repeated attempts fail. Just one message may come out of
    // them, and the build must still return to Idle and give the controls back, or the window
    // would stay blocked.
    Rebuild_List(page);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_TRUE(a.ui.said[0].text.startsWith(
        QStringLiteral("Error Number : 3260\nRoutine : Rebuild_List\n")));
    EXPECT_EQ(a->listState, ListState::Idle);
    EXPECT_TRUE(controls.find && controls.refresh && controls.menus && controls.listButton);
    EXPECT_FALSE(controls.suspended);
}

// The header's count decides whether there is anything to build, not the rows themselves: one row
// exists, yet the old line stays. The return comes before the controls are suspended, so no call
// is recorded.
TEST_F(ListPage, NoBuildWhenTheHeaderCountsNoRecords) {
    AddRows(a.station, {{{"Surname", "Adams"}}});
    a->header.label21 = QStringLiteral("0");
    a->header.UpdateRecord();
    page.lines = QStringList{QStringLiteral("old line")};
    Rebuild_List(page);
    EXPECT_EQ(page.lines, QStringList{QStringLiteral("old line")});
    EXPECT_TRUE(controls.calls.empty());
}

TEST_F(ListPage, RefreshReadsTheCountAnotherStationsImportLeft) {
    TestStation b{folder, QStringLiteral("BOB")};
    ASSERT_TRUE(b.Open());
    // Alice read the count of an empty database, then read it with two rows.
    for (const int rows : {2, 3}) {
        SCOPED_TRACE(rows);
        if (rows == 2)
            AddRows(b.station, {{{"Surname", "Brown"}}, {{"Surname", "Clark"}}});
        else
            AddRows(b.station, {{{"Surname", "Davis"}}});
        progress.clear();

        Rebuild_List(page);

        EXPECT_EQ(a->header.label21, QString::number(rows));
        EXPECT_EQ(page.lines.size(), rows);
        ASSERT_GE(progress.size(), 2);
        EXPECT_EQ(progress.last(2), (QStringList{"Rebuilding List (100%)", "<clear>"}));
    }
}

TEST_F(ListPage, ProgressStopsAtOneHundredWhileAnImportIsAheadOfItsCount) {
    AddRows(a.station, {{{"Surname", "Adams"}},
                        {{"Surname", "Brown"}},
                        {{"Surname", "Clark"}},
                        {{"Surname", "Davis"}}});
    // Another station's import has committed four rows but counted only two so far.
    a->header.label21 = QStringLiteral("2");
    a->header.UpdateRecord();

    Rebuild_List(page);

    EXPECT_EQ(page.lines.size(), 4);
    EXPECT_EQ(progress, (QStringList{"Rebuilding List (50%)", "Rebuilding List (100%)",
                                     "Rebuilding List (100%)", "<clear>"}));
}

TEST_F(ListPage, ListPageSelectsTheLineOfTheRecordOnShow) {
    const QStringList n = AddRows(
        a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}, {{"Surname", "Clark"}}});
    Rebuild_List(page);
    show(n[1]);
    Show_List_Page(page);
    EXPECT_TRUE(a->buffer.listPageShown);
    EXPECT_TRUE(controls.listPage);
    EXPECT_EQ(controls.selected, 1);
    show(n[0]);
    Show_List_Page(page);
    EXPECT_EQ(controls.selected, 0);
    // A new record has no number yet, so no line can match and the selection is taken away instead
    // of staying on Adams.
    New_Record(a.station);
    Show_List_Page(page);
    EXPECT_EQ(controls.selected, -1);
    Show_Record_Page(page);
    EXPECT_FALSE(a->buffer.listPageShown);
    EXPECT_FALSE(controls.listPage);
    EXPECT_TRUE(controls.extraPageButton);  // extra field 1 is in use
}

// The answer No drops the typed Z and releases the lock before the other record is shown. Page 3
// is set beforehand so that the return to page 1 can be seen, and focused starts at -1 so that the
// move to the title box can be told from no call at all.
TEST_F(ListPage, DoubleClickOffersToSaveThenShowsTheChosenRecordOnPageOne) {
    const QStringList n = AddRows(a.station, {{{"Surname", "Adams"}}, {{"Surname", "Brown"}}});
    Rebuild_List(page);
    show(n[0]);
    a->buffer.page = 3;
    Show_List_Page(page);
    ASSERT_TRUE(a.Type(kForenameBox, u'Z'));
    ASSERT_TRUE(a->recordLocked);
    int focused = -1;
    a->onFocusBox = [&](int box) { focused = box; };
    a.ui.SetNextAnswers({Answer::No});
    openChosenRecord(page, page.lines[1]);
    ASSERT_FALSE(a.ui.said.empty());
    EXPECT_EQ(a.ui.said.back().text, QStringLiteral("Do You Wish To Update Your Changes"));
    EXPECT_FALSE(a->recordLocked);
    EXPECT_EQ(a->buffer.label22, n[1]);
    EXPECT_EQ(a->buffer.page, 1);
    EXPECT_FALSE(a->buffer.listPageShown);
    EXPECT_EQ(focused, kTitleBox);
    // A line without a tab does nothing.
    openChosenRecord(page, QStringLiteral("Adams"));
    EXPECT_EQ(a->buffer.label22, n[1]);
}

}  // namespace
