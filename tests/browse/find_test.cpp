/*
 * Checks the search from its text helpers up to the complete Find dialog. The FindText tests call
 * the pure functions that build criteria, result texts and list lines. The Find fixture opens a
 * station on nine known records and drives runSearch directly or Find_Record through scripted
 * dialogs, whose counters and recorded lines show what the user would have seen. FindInList adds a
 * built index page, so the same dialog works on the list's own lines. Tests compare record numbers
 * through n, which follows the order of insertion.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "browse/find.h"
#include "browse_fixture.h"
#include "records/edit_buffer.h"
#include "records/save.h"

using namespace vt;
using namespace vt::test;

namespace {

using Step = ScriptedFindDialogs::Step;

// A double quote inside the text is doubled and the whole is wrapped in double quotes, so an
// apostrophe needs no treatment. Containing puts a star on each side inside the literal: a"b
// becomes "*a""b*".
TEST(FindText, CriteriaQuoteTheTextAsOneLiteral) {
    EXPECT_EQ(criteriaLiteral(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(findCriteria(QStringLiteral("O'Brien"), FindMode::Matching),
              QStringLiteral("Surname = \"O'Brien\" OR Company_Name = \"O'Brien\""));
    EXPECT_EQ(findCriteria(QStringLiteral("a\"b"), FindMode::Containing),
              QStringLiteral("Surname LIKE \"*a\"\"b*\" OR Company_Name LIKE \"*a\"\"b*\""));
}

// A result is named by the person when the surname fits the search and otherwise by the company,
// so the user sees the name that caused the hit. For Smith of Acme, "smith" gives Mr John Smith
// and "acm" gives Acme. The choice has to follow the search mode and its wildcards too, as "sm?th"
// shows.
TEST(FindText, NameAddressAndTelephoneTexts) {
    FindRow person;
    person.title = QStringLiteral("Mr");
    person.firstName = QStringLiteral("John");
    person.surname = QStringLiteral("Smith");
    person.companyName = QStringLiteral("Acme");
    FindRow company;
    company.companyName = QStringLiteral("Smith & Sons");
    FindRow noForename = person;
    noForename.firstName.clear();

    EXPECT_EQ(resultNameText(person, QStringLiteral("smith"), FindMode::Containing),
              QStringLiteral("Mr John Smith"));
    EXPECT_EQ(resultNameText(person, QStringLiteral("acm"), FindMode::Containing),
              QStringLiteral("Acme"));
    EXPECT_EQ(resultNameText(person, QStringLiteral("sm?th"), FindMode::Containing),
              QStringLiteral("Mr John Smith"));
    EXPECT_EQ(resultNameText(company, QStringLiteral("smith"), FindMode::Containing),
              QStringLiteral("Smith & Sons"));
    // The blank after an empty first name stays, which leaves two blanks between title and
    // surname.
    EXPECT_EQ(resultNameText(noForename, QStringLiteral("smith"), FindMode::Containing),
              QStringLiteral("Mr  Smith"));
    EXPECT_EQ(resultNameText(person, QStringLiteral("smith"), FindMode::Matching),
              QStringLiteral("Mr John Smith"));
    EXPECT_EQ(resultNameText(person, QStringLiteral("ACME"), FindMode::Matching),
              QStringLiteral("Acme"));
    EXPECT_EQ(resultNameText(company, QStringLiteral("smith & sons"), FindMode::Matching),
              QStringLiteral("Smith & Sons"));

    FindRow address;
    address.address1 = QStringLiteral("1 High St");
    address.address3 = QStringLiteral("Old Town");
    address.suburb = QStringLiteral("York");
    address.postcode = QStringLiteral("YO1 7HH");
    EXPECT_EQ(resultAddressText(address), QStringLiteral("1 High St, Old Town, York, YO1 7HH"));
    // Empty parts are skipped together with their separator, so the text never starts with a comma
    // when the first address line is missing.
    address.address1.clear();
    EXPECT_EQ(resultAddressText(address), QStringLiteral("Old Town, York, YO1 7HH"));
    EXPECT_EQ(resultAddressText(FindRow{}), QString());

    // The numbers are filled in from the lowest priority to the highest: mobile, then company,
    // then the main telephone. Each new one must replace the one shown before it.
    FindRow phones;
    phones.mobileTelephone = QStringLiteral("07700 3");
    EXPECT_EQ(resultTelephoneText(phones), QStringLiteral("07700 3"));
    phones.companyTelephone = QStringLiteral("0207 2");
    EXPECT_EQ(resultTelephoneText(phones), QStringLiteral("0207 2"));
    phones.telephone = QStringLiteral("01904 1");
    EXPECT_EQ(resultTelephoneText(phones), QStringLiteral("01904 1"));

    // The name is fitted to the column width, one tab leads to the address, and four more tabs and
    // a blank precede the number. The number thus stands after the last tab, which is where
    // lineRecordNumber reads it.
    FindMatch m{QStringLiteral("1234"), QStringLiteral("Mr John Smith"),
                QStringLiteral("1 High St")};
    EXPECT_EQ(resultLine(m, ToyTwips),
              fitToColumn(m.name, ToyTwips) + QStringLiteral("\t1 High St\t\t\t\t 1234"));
}

TEST(FindText, TypeAheadFindsTheFirstLineStartingWithTheText) {
    const QStringList lines{"Adams,\t\t", "smith, Mr\t", "Smithson,\t", "SMYTH\t"};
    EXPECT_EQ(typeAheadLine(lines, QStringLiteral("sm")), 1);
    EXPECT_EQ(typeAheadLine(lines, QStringLiteral("SMY")), 3);
    EXPECT_EQ(typeAheadLine(lines, QStringLiteral("Smiths")), 2);
    EXPECT_EQ(typeAheadLine(lines, QStringLiteral("z")), -1);
    EXPECT_EQ(typeAheadLine(lines, QString()), -1);
}

class Find : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::SetBusyTimeout(200);
        CreateDatabase(folder);
        ASSERT_TRUE(a.Open());
        n = AddRows(a.station,
                    {
                        {{"Title", "Mr"},
                         {"First_Name", "John"},
                         {"Surname", "Smith"},
                         {"Address_Line_1", "1 High St"},
                         {"Address_Line_3", "Old Town"},
                         {"Suburb", "York"},
                         {"State", "North Yorkshire"},
                         {"Postcode", "YO1 7HH"},
                         {"Telephone", "01904 1"}},  // 0
                        {{"First_Name", "Anne"},
                         {"Surname", "SMITH"},
                         {"Mobile_Telephone", "07700 2"}},                             // 1
                        {{"Surname", "Smithson"}, {"Company_Telephone", "0207 3"}},    // 2
                        {{"Surname", "Goldsmith"}},                                    // 3
                        {{"Company_Name", "Smith & Sons Ltd"}},                        // 4
                        {{"Surname", "Brown"}, {"Company_Name", "Goldsmiths Guild"}},  // 5
                        {{"Surname", "O\"Neil"}},                                      // 6
                        {{"Surname", "O'Brien"}},                                      // 7
                        {{"Surname", "Smyth"}},                                        // 8
                    });
        // Puts a record on show before each test, since Find_Record starts from the record in the
        // buffer and may have to offer its changes for saving.
        a->Records().MoveFirst();
        Display_Record(a.station);
    }
    // The numbers found, in cursor order.
    QStringList numbers(const QString& text, FindMode mode,
                        SearchOutcome expected = SearchOutcome::Found) {
        // The outcome is checked on every call, so a test that expects no hits has to pass NoMatch
        // or InvalidText explicitly and can ignore the returned list.
        QStringList out;
        EXPECT_EQ(runSearch(a.station, text, mode, ResultDisplay::Address,
                            [&](const FindMatch& m) {
                                out << m.number;
                                return true;
                            }),
                  expected)
            << text.toStdString();
        return out;
    }
    QStringList rows(std::initializer_list<int> indexes) {
        QStringList out;
        for (int i : indexes) out << n[i];
        return out;
    }
    // Used where records share a surname apart from case, such as 0 and 1, so that the comparison
    // does not rest on their relative order.
    static QStringList sorted(QStringList l) {
        l.sort();
        return l;
    }
    void show(int index) {
        a->Records().FindFirst(QStringLiteral("Record_Number = ") + n[index]);
        Display_Record(a.station);
    }
    // The Find button as the window runs it.
    FindResult findButton() {
        const FindResult result = Find_Record(a.station, dialogs);
        // After Cancelled the caller has to display the current record again; for the other
        // results Find_Record has already left the screen as it should be.
        if (result == FindResult::Cancelled) Display_Record(a.station);
        return result;
    }

    SharedFolder folder;
    // Declared after folder because it is built from it; members are destroyed in reverse order,
    // so the station goes before its folder does.
    TestStation a{folder, QStringLiteral("ALICE")};
    ScriptedFindDialogs dialogs;
    QStringList n;
};

// Smithson and Goldsmith stay out because the whole surname or the whole company name must be
// equal. Only the case may differ.
TEST_F(Find, MatchingIgnoresCaseButNotTheRestOfTheName) {
    EXPECT_EQ(sorted(numbers(QStringLiteral("smith"), FindMode::Matching)), sorted(rows({0, 1})));
    EXPECT_EQ(numbers(QStringLiteral("smith & sons ltd"), FindMode::Matching), rows({4}));
}

// The hits cover a surname at the start and at the end (Smithson, Goldsmith) and company names (4
// and 5). Smyth, O'Brien and O"Neil remain outside.
TEST_F(Find, ContainingFindsSurnamesAndCompanyNames) {
    EXPECT_EQ(sorted(numbers(QStringLiteral("smith"), FindMode::Containing)),
              sorted(rows({0, 1, 2, 3, 4, 5})));
}

TEST_F(Find, QuotesInTheTextAreSearchedForAsTyped) {
    EXPECT_EQ(numbers(QStringLiteral("O\"N"), FindMode::Containing), rows({6}));
    EXPECT_EQ(numbers(QStringLiteral("O\"Neil"), FindMode::Matching), rows({6}));
    EXPECT_EQ(numbers(QStringLiteral("o'b"), FindMode::Containing), rows({7}));
    // Text that would end the literal early stays inside it.
    numbers(QStringLiteral("x\" OR Surname LIKE \"*"), FindMode::Containing,
            SearchOutcome::NoMatch);
    // Criteria literals use double quotes, so the apostrophe has no meaning here. Inside a
    // single-quoted literal this text would turn into a condition that is true for any surname
    // that is not empty.
    numbers(QStringLiteral("x' OR Surname <> '"), FindMode::Matching, SearchOutcome::NoMatch);
}

// The question mark stands for exactly one character, so "sm?th" reaches both Smith and Smyth.
// Wildcards are passed through on purpose, while quotes are taken literally.
TEST_F(Find, WildcardsInTheTextActAsThePatternsOfTheEngine) {
    const QStringList found = numbers(QStringLiteral("sm?th"), FindMode::Containing);
    EXPECT_TRUE(found.contains(n[8]));  // Smyth
    EXPECT_TRUE(found.contains(n[0]));
    EXPECT_FALSE(found.contains(n[6]));
    // A bracket the engine cannot read is refused with the program's message.
    for (const char* text : {"[", "ab[c", "[z-a]"}) {
        // Each refused text adds one message. Clearing first lets the size check prove that this
        // text, and not an earlier one, was reported exactly once.
        a.ui.said.clear();
        numbers(QString::fromUtf8(text), FindMode::Containing, SearchOutcome::InvalidText);
        ASSERT_EQ(a.ui.said.size(), 1u);
        EXPECT_EQ(a.ui.said[0].text,
                  QStringLiteral("Your Selection Criteria Contained\nInvalid Characters."));
        EXPECT_EQ(a.ui.said[0].icon, Icon::Exclamation);
    }
    // Matching has no patterns: a bracket is just a character.
    numbers(QStringLiteral("["), FindMode::Matching, SearchOutcome::NoMatch);
}

// The same search runs twice, and the display choice changes only what goes into the address
// member of each match. The maps are keyed by record number, so the order of the hits does not
// matter. Record 3 has no telephone at all and gives an empty text rather than dropping out.
TEST_F(Find, ResultTextsForTheAddressAndTheTelephoneChoice) {
    std::map<QString, FindMatch> address, phone;
    runSearch(a.station, QStringLiteral("smith"), FindMode::Containing, ResultDisplay::Address,
              [&](const FindMatch& m) {
                  address[m.number] = m;
                  return true;
              });
    runSearch(a.station, QStringLiteral("smith"), FindMode::Containing, ResultDisplay::Telephone,
              [&](const FindMatch& m) {
                  phone[m.number] = m;
                  return true;
              });
    EXPECT_EQ(address[n[0]].name, QStringLiteral("Mr John Smith"));
    EXPECT_EQ(address[n[0]].address,
              QStringLiteral("1 High St, Old Town, York, North Yorkshire, YO1 7HH"));
    EXPECT_EQ(address[n[4]].name, QStringLiteral("Smith & Sons Ltd"));  // a company without names
    EXPECT_EQ(address[n[5]].name, QStringLiteral("Goldsmiths Guild"));  // matched by its company
    EXPECT_EQ(address[n[1]].name, QStringLiteral("Anne SMITH"));
    EXPECT_EQ(phone[n[0]].address, QStringLiteral("01904 1"));
    EXPECT_EQ(phone[n[1]].address, QStringLiteral("07700 2"));
    EXPECT_EQ(phone[n[2]].address, QStringLiteral("0207 3"));
    EXPECT_EQ(phone[n[3]].address, QString());
}

// Record 7 is shown first so that the change to record 3 is visible. With a single hit the
// selection list is skipped, and lastListMode is false because no index page was passed.
TEST_F(Find, OneMatchIsShownAtOnce) {
    show(7);
    dialogs.steps = {
        Step(ScriptedFindDialogs::Search(QStringLiteral("goldsmith"), FindMode::Matching))};
    EXPECT_EQ(findButton(), FindResult::RecordShown);
    EXPECT_EQ(dialogs.findrecShown, 1);
    EXPECT_FALSE(dialogs.lastListMode);
    EXPECT_TRUE(dialogs.selectShown.empty());
    EXPECT_EQ(a->buffer.label22, n[3]);
    EXPECT_EQ(dialogs.closed, 1);
}

TEST_F(Find, APickFromSeveralMatchesShowsThatRecord) {
    // The header's label20 supplies the number for the next new record, so the added Smithers
    // becomes 1234 and its result line can be recognised by a known ending.
    a->header.label20 = QStringLiteral("1234");
    a->header.UpdateRecord();
    const QString n1234 = AddRows(a.station, {{{"Surname", "Smithers"}}})[0];
    ASSERT_EQ(n1234, QStringLiteral("1234"));
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("smith"))};
    dialogs.picks = {-2};             // replaced below once the lines are known
    Find_Record(a.station, dialogs);  // the list is cancelled (no valid pick)
    // The cancelled first pass serves to capture the lines. Seven are expected: records 0 to 5
    // contain "smith", and so does Smithers.
    ASSERT_EQ(dialogs.selectShown.size(), 1u);
    const QStringList lines = dialogs.selectShown[0];
    EXPECT_EQ(lines.size(), 7);
    EXPECT_EQ(dialogs.hidden, 1);
    const auto it = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.endsWith(QStringLiteral("\t\t\t\t 1234"));
    });
    ASSERT_NE(it, lines.end());
    for (const QString& l : lines) EXPECT_EQ(l.count(u'\t'), 5) << l.toStdString();

    // The script is loaded again for the second pass. The pick is the index found in the first
    // pass, which holds because the same search over unchanged data lists the same lines.
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("smith"))};
    dialogs.picks = {int(it - lines.begin())};
    EXPECT_EQ(findButton(), FindResult::RecordShown);
    EXPECT_EQ(a->buffer.label22, QStringLiteral("1234"));
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smithers"));
}

// No pick is scripted, so the list counts as cancelled. The search must leave record 7 as the
// current one, otherwise the display after Cancelled would show some other record.
TEST_F(Find, ACancelledResultListReturnsToTheRecordOnShow) {
    show(7);
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("smith"))};
    EXPECT_EQ(findButton(), FindResult::Cancelled);
    EXPECT_EQ(dialogs.selectShown.size(), 1u);
    EXPECT_EQ(a->buffer.label22, n[7]);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("O'Brien"));
}

// The two failures are handled differently: a text without hits is selected for overtyping
// (selectAll), a text the engine refuses is removed (cleared). Neither closes the dialog, so
// closed stays at 1 and both messages come from one Find_Record call.
TEST_F(Find, NoMatchKeepsTheDialogOpenWithTheTextSelected) {
    show(2);
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("zebra")),
                     ScriptedFindDialogs::Search(QStringLiteral("["))};
    EXPECT_EQ(findButton(), FindResult::Cancelled);  // the script runs out: Cancel
    ASSERT_EQ(a.ui.said.size(), 2u);
    EXPECT_EQ(a.ui.said[0].text, QStringLiteral("No Records Found Matching Your Criteria"));
    EXPECT_EQ(a.ui.said[1].text,
              QStringLiteral("Your Selection Criteria Contained\nInvalid Characters."));
    EXPECT_EQ(dialogs.selectAll, 1);
    EXPECT_EQ(dialogs.cleared, 1);
    EXPECT_EQ(dialogs.closed, 1);  // only by the Cancel
    EXPECT_EQ(a->buffer.label22, n[2]);
    EXPECT_FALSE(a.ui.Busy());
}

// Typing locks the record, so the question has to be settled before the search moves to another
// one. Showing record 2 again at the end rereads it and proves that the Yes wrote the Q to the
// database.
TEST_F(Find, AChangedRecordIsOfferedForSavingFirst) {
    show(2);
    ASSERT_TRUE(a.Type(kForenameBox, u'Q'));
    a.ui.SetNextAnswers({Answer::Yes});
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("goldsmith"), FindMode::Matching)};
    findButton();
    ASSERT_FALSE(a.ui.said.empty());
    EXPECT_EQ(a.ui.said[0].text, QStringLiteral("Do You Wish To Update Your Changes"));
    EXPECT_FALSE(a->recordLocked);
    show(2);
    EXPECT_EQ(a->buffer.text[kForenameBox], QStringLiteral("Q"));
}

TEST_F(Find, TooMuchResultTextIsCutAtTheCapacityOfTheList) {
    std::vector<std::map<QString, QString>> many;
    // 1200 hits are more than the list can hold; the last check confirms it by finding fewer lines
    // than rows.
    for (int i = 0; i < 1200; ++i)
        many.push_back({{"Surname", "Capper"},
                        {"Address_Line_1", QStringLiteral("%1 Long Road Name").arg(i)},
                        {"Address_Line_2", "Near The Testing Grounds"},
                        {"Suburb", "Somewhere Quite Far"}});
    AddRows(a.station, many);
    dialogs.steps = {ScriptedFindDialogs::Search(QStringLiteral("capper"))};
    findButton();
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(
        a.ui.said[0].text,
        QStringLiteral("There Were Too Many Items Selected To Fit In\nThe Search Results Window.\n"
                       "Please Refine Your Search Criteria To\n Include All Matches."));
    EXPECT_EQ(dialogs.selectAll, 1);
    ASSERT_EQ(dialogs.selectShown.size(), 1u);
    const QStringList& lines = dialogs.selectShown[0];
    long long total = 0;
    for (const QString& l : lines) total += l.size();
    // The line that crosses the capacity is still kept and the filling stops after it. The total
    // is therefore above the limit, while the total without the last line is not. The shortened
    // list is still offered after the message.
    EXPECT_GT(total, kResultListCapacity);
    EXPECT_LE(total - lines.last().size(), kResultListCapacity);
    EXPECT_LT(lines.size(), 1200);
}

// With an empty database the message comes before any dialog is opened, so the script needs no
// steps.
TEST(FindEmpty, NoRecordsMeansNoDialog) {
    SharedFolder folder;
    CreateDatabase(folder);
    TestStation a{folder, QStringLiteral("ALICE")};
    ASSERT_TRUE(a.Open());
    ScriptedFindDialogs dialogs;
    Find_Record(a.station, dialogs);
    EXPECT_EQ(dialogs.findrecShown, 0);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(a.ui.said[0].text, QStringLiteral("There Are No Records In The Database"));
}

// Builds the list and switches to it before the dialog opens, because the dialog's list steps
// refer to lines of the page. The scripted dialogs get a pointer to page.lines and so see the
// lines as they are at that moment.
class FindInList : public Find {
  protected:
    void SetUp() override {
        Find::SetUp();
        page.measure = ToyTwips;
        page.controls = &controls;
        a->listState = ListState::Idle;
        Rebuild_List(page);
        Show_List_Page(page);
        dialogs.indexLines = &page.lines;
    }
    IndexListPage page{a.station};
    RecordingControls controls;
};

// Type-ahead supplies the line number, as the dialog's text box would. ListEnter with -1 must
// leave the dialog open, or the ListSelect after it would never be reached. The pick also leaves
// the list page for the record page.
TEST_F(FindInList, SelectOpensTheSelectedLine) {
    const int line = typeAheadLine(page.lines, QStringLiteral("smy"));
    ASSERT_GE(line, 0);
    dialogs.steps = {ScriptedFindDialogs::Do(Step::ListEnter, -1),  // Enter without a line: nothing
                     ScriptedFindDialogs::Do(Step::ListSelect, line)};
    // The pick shows its record itself: the caller shows nothing again.
    EXPECT_EQ(Find_Record(a.station, dialogs, &page), FindResult::Closed);
    EXPECT_TRUE(dialogs.lastListMode);
    EXPECT_EQ(a->buffer.label22, n[8]);
    EXPECT_FALSE(a->buffer.listPageShown);
    EXPECT_FALSE(controls.listPage);
    EXPECT_EQ(dialogs.closed, 1);
}

// Closing without a line must change neither the page nor the record on show, so the list page is
// still up and record 3 is still in the buffer.
TEST_F(FindInList, SelectWithoutALineOnlyCloses) {
    show(3);
    Show_List_Page(page);
    dialogs.steps = {ScriptedFindDialogs::Do(Step::ListSelect, -1)};
    EXPECT_EQ(Find_Record(a.station, dialogs, &page), FindResult::Closed);
    EXPECT_EQ(dialogs.closed, 1);
    EXPECT_TRUE(a->buffer.listPageShown);
    EXPECT_EQ(a->buffer.label22, n[3]);
}

}  // namespace
