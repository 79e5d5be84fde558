/*
 * Drives two stations that share one store through typing, saving, deleting, moving between
 * records and clearing locks, then checks the stored rows, the screen buffers, the header labels
 * and the messages shown. One station acts and the other meets the result, so much of the code
 * turns on what a station last displayed against what the store now holds. A test brings a record
 * on screen with the fixture's show step before typing, because lock and change checks compare the
 * row with that screen. Every test runs once against a file store and once against a server store.
 */
#include <gtest/gtest.h>

#include "platform/db_error.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "station_fixture.h"
#include "store/schema.h"

using namespace vt;
using namespace vt::test;

namespace {

// The question depends on the record being left: the first is expected for changes to a stored
// record, the second for text typed into a record not yet saved.
const QString kUpdateQuestion = QStringLiteral("Do You Wish To Update Your Changes");
const QString kNewQuestion = QStringLiteral("Do You Wish To Save This New Record");

class Office : public ::testing::TestWithParam<StoreKind> {
  protected:
    // The database must exist before either station opens it. The short busy timeout keeps the
    // test that waits on a held store from stalling, and a failed open ends the test at once.
    void SetUp() override {
        Database::SetBusyTimeout(300);
        CreateDatabase(folder);
        ASSERT_TRUE(a.Open());
        ASSERT_TRUE(b.Open());
    }
    // Reads through a fresh recordset, so the answer comes from the store and not from the rows
    // the station already has loaded. The row must exist, since there is no check for an empty
    // result.
    QString storedFlag(TestStation& s, const QString& number) {
        auto rs = s->db->OpenRecordset(
            QStringLiteral("SELECT * FROM Records WHERE Record_Number = ") + number);
        return rs->Text(QStringLiteral("Locked_Flag"));
    }
    // The order matters: the search runs over the station's own keyset, so a record added
    // elsewhere has to be loaded first, and the display step then copies the row found into the
    // buffer.
    void show(TestStation& s, const QString& number) {
        Reposition_Record(s.station);  // refresh the keyset
        s->Records().FindFirst(QStringLiteral("Record_Number = ") + number);
        Display_Record(s.station);
    }
    // Declared before the stations because both are constructed from it, and members are built in
    // declaration order and destroyed in reverse.
    SharedFolder folder{GetParam()};
    TestStation a{folder, QStringLiteral("ALICE")};
    TestStation b{folder, QStringLiteral("JSMITH")};
};

TEST_P(Office, DisplayTrimsAndComparesExactly) {
    const QString n = a.Add({{kTitleBox, QStringLiteral("Mr")},
                             {kSurnameBox, QStringLiteral("  Smith ")},
                             {kInitialsBox, QStringLiteral("J")}});
    show(b, n);
    EXPECT_EQ(b->buffer.text[kSurnameBox], QStringLiteral("Smith"));
    EXPECT_EQ(b->buffer.label17, QStringLiteral("Mr J Smith"));
    EXPECT_EQ(b->buffer.label22, n);
    EXPECT_TRUE(b->buffer.text[kCommentsBox].isEmpty());
    // The stored value has spaces; the box is compared with the trimmed stored value.
    EXPECT_FALSE(Record_Changed(b.station, QString()));
    // One trailing space counts as a change when all boxes are compared. Naming the Surname column
    // leaves that box out of the comparison, so the same screen then counts as unchanged.
    b->buffer.text[kSurnameBox] += u' ';
    EXPECT_TRUE(Record_Changed(b.station, QString()));
    EXPECT_FALSE(Record_Changed(b.station, QStringLiteral("Surname")));
    // Only spaces are trimmed: a comment ending in a line break comes back as it was saved.
    const QString letter = a.Add(
        {{kSurnameBox, QStringLiteral("Jones")}, {kCommentsBox, QStringLiteral("Dear John\n")}});
    show(b, letter);
    EXPECT_EQ(b->buffer.text[kCommentsBox], QStringLiteral("Dear John\n"));
    EXPECT_FALSE(Record_Changed(b.station, QString()));
    b->buffer.text = {};
    b->buffer.text[kForenameBox] = QStringLiteral("John");
    b->buffer.text[kSurnameBox] = QStringLiteral("Smith");
    // The leading space is expected: with the title box empty, its separator still stands before
    // the forename.
    EXPECT_EQ(Build_Full_Name(b.station), QStringLiteral(" John Smith"));
}

TEST_P(Office, LockIsTakenOnceAndRefusedToOthers) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    show(b, n);
    EXPECT_TRUE(b.Type(kSurnameBox, u'x'));
    EXPECT_TRUE(b->recordLocked);
    EXPECT_EQ(storedFlag(a, n), QStringLiteral("JSMITH"));
    EXPECT_TRUE(b.Type(kSurnameBox, u'y'));  // no further database work
    // The other station is refused with the holder's tag, each time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(a.Type(11, u'1'));
        EXPECT_EQ(a.ui.LastText(),
                  QStringLiteral(
                      "This record is currently locked by JSMITH.\nNo modifications are allowed."));
        EXPECT_EQ(a.ui.said.back().icon, Icon::Exclamation);
    }
    // Enter asks for the lock as typing does; Esc never does.
    int enter = 13;
    // Focus still moves to the next box although the lock is refused; the third message shows that
    // the lock was asked for.
    EXPECT_EQ(Key_Press(a.station, kSurnameBox, enter), FocusMove::NextBox);
    EXPECT_EQ(a.ui.said.size(), 3u);
    int esc = 27;
    Key_Press(a.station, kSurnameBox, esc);
    EXPECT_EQ(esc, 27);
    EXPECT_EQ(a.ui.said.size(), 3u);
    // Save and delete are refused too.
    a->buffer.text[kSurnameBox] = QStringLiteral("Mine");
    // The text went straight into the buffer and not through a key press, so this station holds no
    // lock and the save has to be refused because of the other station's tag.
    Save_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), lockedMessage(QStringLiteral("JSMITH")));
    Delete_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), lockedMessage(QStringLiteral("JSMITH")));
    // Saving ends the lock.
    Save_Record(b.station);
    EXPECT_FALSE(b->recordLocked);
    EXPECT_EQ(storedFlag(a, n), QString());
    show(a, n);
    // Both keys typed under the one lock were stored by the single save: Smith, then x, then y.
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smithxy"));
}

TEST_P(Office, RefreshQuestionWhenAnotherStationSaved) {
    const QString n =
        a.Add({{kSurnameBox, QStringLiteral("Smith")}, {kTitleBox, QStringLiteral("Mr")}});
    show(a, n);
    show(b, n);
    // Another station changes only the box being typed into: no question.
    b.Type(kTitleBox, u's');
    Save_Record(b.station);
    // The row now holds Mrs while this screen still shows Mr, but the box being typed into is left
    // out of the comparison, so the lock is granted.
    EXPECT_TRUE(a.Type(kTitleBox, u'!'));
    EXPECT_TRUE(a->recordLocked);
    Prompt_To_Save(a.station);  // answered No: discarded and released
    EXPECT_EQ(a.ui.said.back().text, kUpdateQuestion);
    EXPECT_EQ(storedFlag(b, n), QString());
    // A change to another box: the question; No drops the key and takes no lock.
    show(a, n);
    b.Type(kSurnameBox, u'e');
    Save_Record(b.station);
    // Here the surname differs, Smithe in the row against Smith on screen, and it is not the box
    // being typed into. With no answer queued, the question is answered No.
    EXPECT_FALSE(a.Type(kTitleBox, u'D'));
    EXPECT_TRUE(a.ui.LastText().startsWith(
        QStringLiteral("The current record has changed since you\ndisplayed it.")));
    EXPECT_FALSE(a->recordLocked);
    // Yes shows the stored values, takes the lock and drops the key.
    a.ui.SetNextAnswers({Answer::Yes});
    // A false result does not by itself mean the lock was refused. After Yes the key is dropped
    // but the lock is held, so the flag has to be checked separately.
    EXPECT_FALSE(a.Type(kTitleBox, u'D'));
    EXPECT_TRUE(a->recordLocked);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smithe"));
    EXPECT_EQ(storedFlag(b, n), QStringLiteral("ALICE"));
}

TEST_P(Office, RecordDeletedByAnotherStationIsNeverOverwritten) {
    const QString first = a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    const QString gone = a.Add({{kSurnameBox, QStringLiteral("Brown")}});
    show(a, gone);
    show(b, gone);
    Delete_Record(b.station);
    // Typing asks for a lock: nothing is written anywhere.
    EXPECT_FALSE(a.Type(kSurnameBox, u'x'));
    EXPECT_EQ(a.ui.LastText(), kDeletedByOtherMessage);
    EXPECT_FALSE(a->recordLocked);
    // The surviving row must stay untagged: a lock request for a vanished record must not land on
    // a neighbour.
    EXPECT_EQ(storedFlag(b, first), QString());
    // A save keeps what was typed and stores it as a new record on the next save.
    show(a, first);
    // Set by hand so that the save believes it holds the lock while the stored flag stays empty,
    // which lets the other station delete the row.
    a->recordLocked = true;
    b->Records().Requery();
    b->Records().FindFirst(QStringLiteral("Record_Number = ") + first);
    Display_Record(b.station);
    Delete_Record(b.station);
    a->buffer.text[kSurnameBox] = QStringLiteral("Adamson");
    Save_Record(a.station);
    EXPECT_TRUE(a.ui.LastText().startsWith(kDeletedByOtherMessage));
    // The empty number turns the screen into a new record, which is why the next save inserts a
    // row instead of updating one.
    EXPECT_TRUE(a->buffer.label22.isEmpty());
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Adamson"));
    Save_Record(a.station);
    // Numbers 1 and 2 were used by rows now deleted, so the new row gets 3 while the count is only
    // 1.
    EXPECT_EQ(a->buffer.label22, QStringLiteral("3"));
    EXPECT_EQ(a->header.label21, QStringLiteral("1"));
}

TEST_P(Office, SaveNewRecordCountsAndPositions) {
    // The label20 value is the next number to give out and label21 is the count of records. An
    // empty save must leave the next number at 1.
    Save_Record(a.station);  // every box empty: nothing at all
    EXPECT_EQ(a->header.label20, QStringLiteral("1"));
    EXPECT_TRUE(a.ui.said.empty());
    EXPECT_EQ(a.Add({{kSurnameBox, QStringLiteral("Smith")}}), QStringLiteral("1"));
    EXPECT_EQ(a.Add({{kSurnameBox, QStringLiteral("Adams")}}), QStringLiteral("2"));
    EXPECT_EQ(a->Records().Text(QStringLiteral("Record_Number")), QStringLiteral("2"));
    EXPECT_EQ(a->header.label21, QStringLiteral("2"));
    EXPECT_EQ(a->header.label20, QStringLiteral("3"));
    // Stations adding in turn with stale copies never share a number.
    QStringList numbers;
    for (int i = 0; i < 5; ++i) {
        numbers << a.Add({{kSurnameBox, QStringLiteral("A%1").arg(i)}});
        numbers << b.Add({{kSurnameBox, QStringLiteral("B%1").arg(i)}});
    }
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), 10);
    b->header.Refresh();
    // Two records from the first adds plus ten from the loop make 12, and the next number is 13.
    EXPECT_EQ(b->header.label21, QStringLiteral("12"));
    EXPECT_EQ(b->header.label20, QStringLiteral("13"));
}

TEST_P(Office, DuplicateNumberIsRetriedWithoutCountingTwice) {
    a.Add({{kSurnameBox, QStringLiteral("One")}});
    // A number taken outside the counters (an old import, say) collides once.
    auto rs = a->db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    // Inserting directly leaves the counters at one record and next number 2. The following add
    // tries 2, collides and takes 3, so the count rises once to 2 and the next number becomes 4.
    rs->AddNew();
    rs->SetField(QStringLiteral("Record_Number"), QStringLiteral("2"));
    rs->SetField(QStringLiteral("Surname"), QStringLiteral("Stray"));
    rs->Update();
    EXPECT_EQ(a.Add({{kSurnameBox, QStringLiteral("Two")}}), QStringLiteral("3"));
    EXPECT_EQ(a->header.label21, QStringLiteral("2"));
    EXPECT_EQ(a->header.label20, QStringLiteral("4"));
}

TEST_P(Office, DeleteShowsTheRecordBefore) {
    Delete_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("This Record Has Not Been Saved"));
    const QString adams = a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    const QString brown = a.Add({{kSurnameBox, QStringLiteral("Brown")}});
    a.Add({{kSurnameBox, QStringLiteral("Clark")}});
    show(a, brown);
    Delete_Record(a.station);
    EXPECT_EQ(a->buffer.label22, adams);
    EXPECT_EQ(a->header.label21, QStringLiteral("2"));
    Delete_Record(a.station);  // the first: the new first is shown
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Clark"));
    // This removes the last row, taking the count from 1 to 0, so there is no neighbour to show
    // and the number on screen is blank.
    Delete_Record(a.station);
    EXPECT_TRUE(a->buffer.label22.isEmpty());
    EXPECT_EQ(a->header.label21, QStringLiteral("0"));
    EXPECT_EQ(a->header.label20, QStringLiteral("4"));  // numbers are never reused
}

TEST_P(Office, MovesAndTheirEnds) {
    Find_Next_Record(a.station);
    Find_First_Record(a.station);
    EXPECT_EQ(a.ui.said[0].text, QStringLiteral("There Are No More Records"));
    EXPECT_EQ(a.ui.said[1].text, QStringLiteral("There Are No Records Within This Database"));
    a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    // The lower-case name must still sort before Smith, which shows that the order ignores case;
    // in plain byte order it would come last.
    a.Add({{kSurnameBox, QStringLiteral("adams")}});
    a.Add({{kSurnameBox, QStringLiteral("Stone")}});
    Find_First_Record(a.station);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("adams"));
    Find_Previous_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("There Are No Previous Records"));
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("adams"));
    Find_Last_Record(a.station);
    Find_Next_Record(a.station);
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("There Are No More Records"));
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Stone"));
    // Leaving a changed, locked record asks first; Yes saves.
    a.Type(kTitleBox, u'M');
    a.ui.SetNextAnswers({Answer::Yes});
    Find_Previous_Record(a.station);
    EXPECT_EQ(a.ui.said.back().text, kUpdateQuestion);
    // The move goes on after the save, from Stone back to Smith, and the lock on Stone has been
    // given up.
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smith"));
    EXPECT_FALSE(a->recordLocked);
    // A new record with text is not dropped by an arrow move without a question.
    New_Record(a.station);
    a->buffer.text[kSurnameBox] = QStringLiteral("Zed");
    a.ui.SetNextAnswers({Answer::Yes});
    // Emptied so that the first message kept is the one raised by this move.
    a.ui.said.clear();
    Find_Next_Record(a.station);
    EXPECT_EQ(a.ui.said.front().text, kNewQuestion);
    EXPECT_EQ(a->header.label21, QStringLiteral("4"));
}

TEST_P(Office, LetterButtons) {
    a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    a.Add({{kSurnameBox, QStringLiteral("Stone")}});
    a.Add({{kSurnameBox, QStringLiteral("Roberts")}});
    Reposition_Record(a.station);  // the keyset in sort order again
    Find_First_Record(a.station);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Roberts"));
    Find_Letter(a.station, u'S');
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smith"));
    // The search starts after the current record, so repeated presses step from Smith to Stone and
    // then wrap back to Smith.
    Find_Letter(a.station, u'S');
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Stone"));
    Find_Letter(a.station, u'S');
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Smith"));
    // No surname begins with Q, so the search settles on Roberts, the next one in order. Nothing
    // follows X, so that press beeps and leaves the record where it was.
    Find_Letter(a.station, u'Q');
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Roberts"));
    Find_Letter(a.station, u'X');
    EXPECT_EQ(a.ui.beeps, 1);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Roberts"));
    // The list page's search, wrapping once.
    const QStringList lines{"Adams", "mills", "Moss", "Brown", "Mead", "Stone"};
    auto line = [&](int i) { return lines[i]; };
    EXPECT_EQ(findLetterInList(6, line, 2, u'M'), 4);
    EXPECT_EQ(findLetterInList(6, line, 4, u'M'), 1);
    EXPECT_EQ(findLetterInList(6, line, -1, u'M'), 1);
    // The starting line itself is not a match: Adams is the sole A, so starting on it gives -1.
    EXPECT_EQ(findLetterInList(6, line, 0, u'A'), -1);
    EXPECT_EQ(findLetterInList(6, line, 5, u'Z'), -1);
}

TEST_P(Office, ClearLocksCommitsInHundreds) {
    for (int i = 0; i < 250; ++i) a.Add({{kSurnameBox, QStringLiteral("S%1").arg(i)}});
    // The tags are written straight into the rows, so no station regards itself as the holder of
    // these locks.
    a->db->BeginTrans();
    auto& rs = a->Records();
    rs.Requery();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        rs.Edit();
        rs.SetField(QStringLiteral("Locked_Flag"), QStringLiteral("DEAD"));
        rs.Update();
    }
    a->db->CommitTrans();
    Reposition_Record(b.station);
    EXPECT_EQ(lockedRecordLines(b.station).size(), 250);
    EXPECT_EQ(lockedRecordLines(b.station).front(), QStringLiteral("1\tDEAD"));
    int commits = 0;
    EXPECT_EQ(clearAllLocks(b.station, [&] { ++commits; }), 250);
    // The callback runs once per committed batch: 100, 100 and the remaining 50.
    EXPECT_EQ(commits, 3);
    EXPECT_TRUE(lockedRecordLines(a.station).isEmpty());
}

TEST_P(Office, ReleaseFailureIsSilent) {
    const QString n = a.Add({{kSurnameBox, QStringLiteral("Smith")}});
    show(a, n);
    a.Type(kSurnameBox, u'x');
    // Another station holds the file past the busy timeout (a server's write turn is taken
    // with the transaction's first statement).
    b->db->BeginTrans();
    b->db->OpenRecordset(QStringLiteral("SELECT * FROM Header"))->MoveFirst();
    Release_Lock(a.station);
    // The lock stays marked as held after a failed release, so the second call, made once the
    // other transaction is rolled back, can still clear it.
    EXPECT_TRUE(a->recordLocked);
    EXPECT_TRUE(a.ui.said.empty());
    b->db->Rollback();
    Release_Lock(a.station);
    EXPECT_FALSE(a->recordLocked);
}

INSTANTIATE_TEST_SUITE_P(Stores, Office, ::testing::Values(StoreKind::File, StoreKind::Server),
                         StoreParamName());

}  // namespace
