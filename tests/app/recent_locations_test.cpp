#include "app/recent_locations.h"

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/commands.h"
#include "platform/ini.h"
#include "qstring_printer.h"
#include "station_fixture.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts) list << S(t);
    return list;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

struct OpenedCase {
    const char* name;
    std::vector<const char*> opened;
    std::vector<const char*> expected;
};

TEST(RecentLocations, MostRecentFirstWithoutRepeatsAtMostFour) {
    const std::vector<OpenedCase> cases = {
        {"one folder gains its separator", {"/srv/a"}, {"/srv/a/"}},
        {"newest first", {"/a", "/b", "/c"}, {"/c/", "/b/", "/a/"}},
        {"opened again moves up", {"/a", "/b", "/c", "/a"}, {"/a/", "/c/", "/b/"}},
        {"with and without separator are one", {"/a/", "/b", "/a"}, {"/a/", "/b/"}},
        {"the oldest falls off", {"/a", "/b", "/c", "/d", "/e"}, {"/e/", "/d/", "/c/", "/b/"}},
        {"letter case makes another folder", {"/A", "/a"}, {"/a/", "/A/"}},
        {"a server is kept as given",
         {"/a", "postgresql://office@db.example/vantrope"},
         {"postgresql://office@db.example/vantrope", "/a/"}},
        {"spaces around are not part of it", {"  /a  ", "/a/"}, {"/a/"}},
        {"blank text changes nothing", {"/a", "", "   "}, {"/a/"}},
        {"a line break cannot be stored", {"/a", "/b\n[Options]"}, {"/a/"}},
    };
    for (const OpenedCase& c : cases) {
        RecentLocations recent;
        for (const char* location : c.opened) recent.Opened(S(location));
        QStringList expected;
        for (const char* e : c.expected) expected << S(e);
        EXPECT_EQ(recent.Entries(), expected) << c.name;
    }
}

TEST(RecentLocations, SavedAndLoadedWholeBesideTheOtherSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(S("Vantrope.ini"));
    ASSERT_TRUE(Write_Ini(S("Options"), S("Name Format"), S("1111"), ini));
    // Longer than the 49 characters an ordinary setting is read with.
    const QString longFolder =
        S("/srv/offices/north-east/accounts-and-administration/shared/addresses/");
    const QString server = S("postgresql://office:secret@db.example:5432/vantrope?sslmode=require");
    RecentLocations recent;
    recent.Opened(S("/srv/a"));
    recent.Opened(server);
    recent.Opened(longFolder);
    ASSERT_TRUE(recent.Save(ini));

    EXPECT_EQ(RecentLocations::Load(ini).Entries(),
              (QStringList{longFolder, server, S("/srv/a/")}));
    EXPECT_EQ(Read_Ini(S("Options"), S("Name Format"), ini), S("1111"));
    EXPECT_TRUE(
        ReadFile(ini).contains(QByteArray("[Recent]\nLocation1=" + longFolder.toUtf8() + '\n')));

    // Fewer entries later: the keys left over are emptied, not left to come back.
    RecentLocations one;
    one.Opened(S("/srv/b"));
    ASSERT_TRUE(one.Save(ini));
    EXPECT_EQ(RecentLocations::Load(ini).Entries(), QStringList{S("/srv/b/")});
}

TEST(RecentLocations, LoadTakesWhatAHandEditedFileHolds) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(S("Vantrope.ini"));
    EXPECT_TRUE(RecentLocations::Load(ini).Entries().isEmpty());  // no file yet
    ASSERT_TRUE(WriteFile(ini,
                          "[Options]\nLocation1=/not/this/section\n"
                          "[recent]\r\nLocation3=/c\r\nlocation1 = /a/\r\nLocation2=\r\n"
                          "Location4=/a\r\nLocation5=/e\r\nLocation1=/second/of/its/key\r\n"
                          "[Other]\nLocation2=/nor/this\n"));
    // Keys in any letter case, the first line of a key, blanks and repeats skipped, no
    // fifth entry.
    EXPECT_EQ(RecentLocations::Load(ini).Entries(), L({"/a/", "/c/"}));
}

TEST(RecentLocations, RememberPutsTheOpenedLocationFirstInTheFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(S("Vantrope.ini"));
    RecentLocations::Remember(ini, S("/srv/a/"));
    RecentLocations::Remember(ini, S("/srv/b/"));
    EXPECT_EQ(RecentLocations::Remember(ini, S("/srv/a/")).Entries(), L({"/srv/a/", "/srv/b/"}));
    EXPECT_EQ(RecentLocations::Load(ini).Entries(), L({"/srv/a/", "/srv/b/"}));
}

TEST(RecentLocations, MenuTextNumbersAndShowsTheLocationSafely) {
    struct Case {
        int index;
        const char* location;
        const char* text;
    } cases[] = {
        {0, "/srv/office/", "&1 /srv/office/"},
        {3, "/srv/Smith & Jones/", "&4 /srv/Smith && Jones/"},
        {1, "postgresql://office:secret@db.example/vantrope",
         "&2 postgresql://office@db.example/vantrope"},
        {1, "postgresql://db.example/vantrope?user=office&password=secret&sslmode=require",
         "&2 postgresql://db.example/vantrope?user=office&&sslmode=require"},
        {2, "/srv/offices/north-east/accounts-and-administration/shared/addresses/",
         "&3 /srv/offices/north-e\u2026ts-and-administration/shared/addresses/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentLocations::MenuText(c.index, S(c.location)), S(c.text)) << c.location;
}

// A station's choice of a recent location: the location dialog's OK with that folder,
// then the database there, as Network Preferences opens it.
TEST(OpenRecentLocation, OpensTheChosenDatabaseAsTheLocationDialogWould) {
    test::SharedFolder a, b, gone;
    test::CreateDatabase(a);
    test::CreateDatabase(b);
    {
        test::TestStation seed(b, S("SEED"));
        ASSERT_TRUE(seed.Open());
        seed.Add({{kSurnameBox, S("Brown")}});
    }
    test::TestStation s(a, S("ALICE"));
    ASSERT_TRUE(s.Open());
    EXPECT_TRUE(s->buffer.label22.isEmpty());
    int rebuilds = 0;

    openRecentLocation(s.station, b.folder(), [&] { ++rebuilds; });
    EXPECT_EQ(s->settings.networkPath, b.folder());
    EXPECT_EQ(s->buffer.text[kSurnameBox], S("Brown"));
    EXPECT_EQ(Read_Ini(S("Options"), S("NetworkPath32"), s->iniFile), b.folder());
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(s.ui.said.empty());

    // The location already open: nothing happens, as with the same folder in the dialog.
    openRecentLocation(s.station, b.folder(), [&] { ++rebuilds; });
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(s.ui.said.empty());

    // A folder that is gone: the dialog's message, and the database open stays open.
    const QString goneFolder = gone.folder() + S("removed/");
    openRecentLocation(s.station, goneFolder, [&] { ++rebuilds; });
    ASSERT_EQ(s.ui.said.size(), 1u);
    EXPECT_TRUE(s.ui.said[0].text.contains(S("Invalid drive or network location")))
        << s.ui.said[0].text.toStdString();
    EXPECT_EQ(s->settings.networkPath, b.folder());
    EXPECT_EQ(s->buffer.text[kSurnameBox], S("Brown"));
    EXPECT_EQ(Read_Ini(S("Options"), S("NetworkPath32"), s->iniFile), b.folder());
    EXPECT_EQ(rebuilds, 1);
}

}  // namespace
}  // namespace vt
