#include "app/help_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

bool Write(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(CopyHelpFile, PutsTheDocumentIntoTheDatabaseFolder) {
    QTemporaryDir program, database;
    ASSERT_TRUE(program.isValid() && database.isValid());
    const QString source = program.filePath(S("VANTROPE.HLP"));
    ASSERT_TRUE(Write(source, "<h1>Vantrope Help</h1>"));

    // With and without the final separator the folder names the same place.
    EXPECT_TRUE(copyHelpFile(source, database.path() + u'/'));
    EXPECT_EQ(Read(database.filePath(S("VANTROPE.HLP"))), QByteArray("<h1>Vantrope Help</h1>"));
    EXPECT_TRUE(copyHelpFile(source, database.path()));
    EXPECT_EQ(QDir(database.path()).entryList(QDir::Files), QStringList{S("VANTROPE.HLP")});
}

TEST(CopyHelpFile, ReplacesAnOlderCopy) {
    QTemporaryDir program, database;
    const QString source = program.filePath(S("VANTROPE.HLP"));
    ASSERT_TRUE(Write(source, "new guide"));
    ASSERT_TRUE(Write(database.filePath(S("VANTROPE.HLP")), "an older and longer guide"));
    EXPECT_TRUE(copyHelpFile(source, database.path()));
    EXPECT_EQ(Read(database.filePath(S("VANTROPE.HLP"))), QByteArray("new guide"));
}

TEST(CopyHelpFile, FailsWithoutASourceOrATargetFolder) {
    QTemporaryDir program, database;
    const QString source = program.filePath(S("VANTROPE.HLP"));
    EXPECT_FALSE(copyHelpFile(source, database.path()));  // nothing beside the program
    EXPECT_FALSE(QFile::exists(database.filePath(S("VANTROPE.HLP"))));
    ASSERT_TRUE(Write(source, "guide"));
    EXPECT_FALSE(copyHelpFile(source, database.filePath(S("no/such/folder"))));
    EXPECT_FALSE(copyHelpFile(source, S("")));
}

// Installed by the package the program is in bin/ and the document in share/vantrope/;
// built from source the document is copied beside the program.
TEST(InstalledHelpFile, BesideTheProgramThenInTheSharedDataFolder) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath(S("bin"));
    const QString data = prefix.filePath(S("share/vantrope"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(data));
    const QString beside = bin + S("/VANTROPE.HLP");
    const QString shared = QDir::cleanPath(data + S("/VANTROPE.HLP"));

    // Neither there: the place beside the program, where a copy would fail to come from.
    EXPECT_EQ(installedHelpFile(bin), beside);
    ASSERT_TRUE(Write(shared, "installed guide"));
    EXPECT_EQ(installedHelpFile(bin), shared);
    ASSERT_TRUE(Write(beside, "build guide"));
    EXPECT_EQ(installedHelpFile(bin), beside);

    // A new database folder gets the installed document.
    QFile::remove(beside);
    QTemporaryDir database;
    EXPECT_TRUE(copyHelpFile(installedHelpFile(bin), database.path()));
    EXPECT_EQ(Read(database.filePath(S("VANTROPE.HLP"))), QByteArray("installed guide"));
}

TEST(HelpSearch, HeadingsComeBeforeParagraphsEachInDocumentOrder) {
    const std::vector<HelpBlock> blocks{
        {S("Vantrope Help"), 1},
        {S("Records can be locked by anyone."), 0},
        {S("Working together: record locks"), 2},
        {S("Clearing locks left behind"), 3},
        {S("Use Clear Lock(s) after a crash."), 0},
    };
    struct Case {
        const char* text;
        std::vector<int> matches;
    };
    const Case cases[] = {
        {"lock", {2, 3, 1, 4}}, {"  LOCKS ", {2, 3}},  // case and surrounding spaces do not count
        {"Clear Lock(s)", {4}}, {"vantrope", {0}},    {"nowhere", {}}, {"", {}}, {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(helpMatches(blocks, S(c.text)), c.matches);
    }
}

}  // namespace
}  // namespace vt
