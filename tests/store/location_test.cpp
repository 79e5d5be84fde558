#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "app/commands.h"
#include "app/startup.h"
#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/location.h"
#include "records/navigation.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

QString lockOf(const SharedFolder& folder, const QString& number) {
    auto db = Database::Open(folder.path());
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    rs->FindFirst(QStringLiteral("Record_Number = ") + number);
    EXPECT_FALSE(rs->NoMatch());
    return rs->Text(QStringLiteral("Locked_Flag")).trimmed();
}

QString surnameOf(const SharedFolder& folder, const QString& number) {
    auto db = Database::Open(folder.path());
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    rs->FindFirst(QStringLiteral("Record_Number = ") + number);
    return rs->Text(QStringLiteral("Surname")).trimmed();
}

// The user picks Network Preferences, names a folder without a database and agrees to
// create one, but the creation fails; the dialog stays open and the user cancels it. The
// database that was open must still be there behind the record on show.
TEST(NetworkPreferences, FailedCreationKeepsTheOpenDatabase) {
    const struct {
        const char* how;
        std::function<void(TestStation&, SharedFolder&)> arrange;
    } cases[] = {
        {"length the form refuses",
         [](TestStation& a, SharedFolder&) {
             Ui::CreateFormText f;
             f.descriptions[0] = QStringLiteral("Birthday");
             f.lengths[0] = QStringLiteral("10a");
             a.ui.createForms.push_back(f);
         }},
        {"folder gone while the form was up",
         [](TestStation& a, SharedFolder& two) {
             a.ui.onProcessEvents = [&two] { two.dir.remove(); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SharedFolder one, two;
        CreateDatabase(one);
        TestStation a(one, QStringLiteral("A"));
        ASSERT_TRUE(a.Open());
        a.Add({{kSurnameBox, QStringLiteral("Adams")}});
        a.Add({{kSurnameBox, QStringLiteral("Baker")}});
        Find_First_Record(a.station);
        ASSERT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Adams"));

        c.arrange(a, two);
        a.ui.locationTexts.push_back(two.folder());  // then Cancel
        a.ui.SetNextAnswers({Answer::Yes});          // "Do you wish to create one?"
        networkPreferences(a.station, {});
        a.ui.onProcessEvents = nullptr;

        EXPECT_EQ(a->settings.networkPath, one.folder());
        ASSERT_NE(a->db, nullptr);
        EXPECT_EQ(a->db->Path(), one.path());
        EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Adams"));
        // The next move and the next edit work on the same database.
        EXPECT_NO_THROW(Find_Next_Record(a.station));
        EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Baker"));
        EXPECT_TRUE(a.Type(kSurnameBox, u's'));
        Save_Record(a.station);
        EXPECT_EQ(surnameOf(one, a->buffer.label22), QStringLiteral("Bakers"));
    }
}

// A record locked and changed when the user picks Network Preferences: the save offer
// comes first and this station's lock in the old database is released, whatever the
// answer; nothing of the old record reaches the new database.
// The menu's sequence and the location change a list build carries out when the menu
// was deferred to it (which finds whatever is locked by then) behave alike.
TEST(NetworkPreferences, ChangedRecordIsOfferedAndItsLockReleasedBeforeTheMove) {
    const std::function<void(Station&)> menu = [](Station& s) { networkPreferences(s, {}); };
    const std::function<void(Station&)> deferred = [](Station& s) { changeLocation(s); };
    const struct {
        const char* how;
        const std::function<void(Station&)>& run;
        Answer answer;
        const char* storedInOld;
    } cases[] = {{"menu, No", menu, Answer::No, "Adams"},
                 {"menu, Yes", menu, Answer::Yes, "Adamsx"},
                 {"deferred, No", deferred, Answer::No, "Adams"},
                 {"deferred, Yes", deferred, Answer::Yes, "Adamsx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SharedFolder one, two;
        CreateDatabase(one);
        CreateDatabase(two);
        {
            TestStation w(two, QStringLiteral("W"));
            ASSERT_TRUE(w.Open());
            w.Add({{kSurnameBox, QStringLiteral("Zeta")}});
        }
        TestStation a(one, QStringLiteral("A"));
        ASSERT_TRUE(a.Open());
        const QString number = a.Add({{kSurnameBox, QStringLiteral("Adams")}});
        ASSERT_TRUE(a.Type(kSurnameBox, u'x'));
        ASSERT_TRUE(a->recordLocked);
        ASSERT_EQ(lockOf(one, number), QStringLiteral("A"));

        a.ui.said.clear();
        a.ui.SetNextAnswers({c.answer});
        a.ui.locationTexts.push_back(two.folder());
        c.run(a.station);

        ASSERT_FALSE(a.ui.said.empty());
        EXPECT_EQ(a.ui.said[0].text, QStringLiteral("Do You Wish To Update Your Changes"));
        EXPECT_FALSE(a->recordLocked);
        EXPECT_EQ(lockOf(one, number), QString());
        EXPECT_EQ(surnameOf(one, number), QLatin1String(c.storedInOld));
        EXPECT_EQ(a->db->Path(), two.path());
        EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Zeta"));

        // Leaving the new database's record asks nothing and writes nothing.
        a.ui.said.clear();
        guardedSaveOffer(a.station);
        EXPECT_TRUE(a.ui.said.empty());
        EXPECT_EQ(surnameOf(two, QStringLiteral("1")), QStringLiteral("Zeta"));
        EXPECT_EQ(lockOf(two, QStringLiteral("1")), QString());
    }
}

// A folder holding a file the program cannot use, chosen in Network Preferences and
// not replaced: the previous database is open again and on show.
TEST(NetworkPreferences, UnusableFileDeclinedKeepsThePreviousDatabase) {
    SharedFolder one, two;
    CreateDatabase(one);
    {
        QFile f(two.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TestStation a(one, QStringLiteral("A"));
    ASSERT_TRUE(a.Open());
    a.Add({{kSurnameBox, QStringLiteral("Adams")}});
    a.ui.said.clear();
    a.ui.locationTexts.push_back(two.folder());
    a.ui.SetNextAnswers({Answer::No});
    networkPreferences(a.station, {});
    EXPECT_EQ(a->settings.networkPath, one.folder());
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), a->iniFile),
              one.folder());
    ASSERT_NE(a->db, nullptr);
    EXPECT_EQ(a->db->Path(), one.path());
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Adams"));
    EXPECT_NO_THROW(Find_Next_Record(a.station));
    EXPECT_TRUE(QFile::exists(two.path()));
}

// Folders of 50 to 200 characters are ordinary: the folder written by the location
// dialog is the one the next start opens.
TEST(Settings, LongFolderPathIsReadBackWhole) {
    for (int extra : {60, 180}) {
        SCOPED_TRACE(extra);
        SharedFolder base;
        const QString name = QString(extra - base.folder().size(), u'd');
        ASSERT_TRUE(QDir(base.folder()).mkpath(name));
        const QString longFolder = base.folder() + name + u'/';
        ASSERT_EQ(longFolder.size(), extra + 1);
        SharedFolder start;
        CreateDatabase(start);
        TestStation a(start, QStringLiteral("A"));
        a->iniFile = base.path(QStringLiteral("Vantrope.ini"));
        ASSERT_TRUE(a.Open());
        a.ui.locationTexts.push_back(longFolder);
        a.ui.SetNextAnswers({Answer::Yes});  // create the database there
        networkPreferences(a.station, {});
        ASSERT_EQ(a->settings.networkPath, longFolder);

        // The next start.
        TestStation next(start, QStringLiteral("A"));
        next->iniFile = a->iniFile;
        loadSettings(next.station, QStringLiteral("/elsewhere"));
        EXPECT_EQ(next->settings.networkPath, longFolder);
        EXPECT_TRUE(next.Open());
        EXPECT_TRUE(next.ui.said.empty());
    }
}

}  // namespace
