/*
 * Exercises Write_Ini and Read_Ini on real files, each test in its own SharedFolder. Values go in
 * through Write_Ini and come back through Read_Ini, and where that pair could hide a mistake the
 * test goes round it: it reads the raw bytes, compares inode numbers or overwrites the file
 * directly.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "platform/test_util.h"

using namespace vt;

TEST(Ini, PrivateProfileSemantics) {
    test::SharedFolder dir;
    // The test never creates "sub", so the first write has to succeed with that folder missing;
    // the read before it must give an empty string.
    const QString file = dir.path(QStringLiteral("sub/Vantrope.ini"));
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"), file), QString());
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1111"), file));
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Sort Sequence"),
                          QStringLiteral("Surname"), file));
    ASSERT_TRUE(
        Write_Ini(QStringLiteral("Other"), QStringLiteral("Keep"), QStringLiteral("me"), file));
    // Rewriting an existing key must keep its place: Name Format stays ahead of Sort Sequence in
    // the bytes checked below.
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1011"), file));
    // Other already follows Options here, so a new Options key has to be inserted before the
    // [Other] line, not appended to the file.
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Display Field 1"),
                          QString(60, u'x'), file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("[Options]\nName Format=1011\nSort Sequence=Surname\nDisplay Field "
                             "1=%1\n[Other]\nKeep=me\n")
                  .arg(QString(60, u'x')));
    EXPECT_EQ(Read_Ini(QStringLiteral("options"), QStringLiteral("name format"), file),
              QStringLiteral("1011"));
    // The cut belongs to the read: the file holds all 60 characters, as checked above, and 49 come
    // back.
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("Display Field 1"), file),
              QString(49, u'x'));
    EXPECT_EQ(Read_Ini(QStringLiteral("Other"), QStringLiteral("Keep"), file),
              QStringLiteral("me"));
}

// Folders of 50 to 200 characters are ordinary; keys that hold a path are read whole,
// every other key keeps the 49-character read.
TEST(Ini, PathKeysAreReadWhole) {
    test::SharedFolder dir;
    const QString file = dir.path(QStringLiteral("Vantrope.ini"));
    // 1 + 199 = 200 characters; path60 is 5 + 55 = 60, also past the 49 limit.
    const QString path200 = u'/' + QString(199, u'p');
    const QString path60 = QStringLiteral("/srv/") + QString(55, u'h');
    const struct {
        const char* key;
        QString value, read;
    } cases[] = {
        {"NetworkPath32", path200, path200},
        {"networkpath32", path200, path200},  // key names ignore case
        {"HomePath32", path60, path60},
        {"ProgName32", QString(60, u'n'), QString(49, u'n')},
        {"Sort Sequence", QString(60, u's'), QString(49, u's')},
        {"Display Field 4", QString(50, u'f'), QString(49, u'f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QLatin1String(c.key), c.value, file));
        EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QLatin1String(c.key), file), c.read);
    }
}

// Start-up writes keys back as they stand; such a write leaves the file as it is (the same
// file, not a copy renamed over it), and a read still sees a change made behind its back,
// however small.
TEST(Ini, AWriteThatChangesNothingLeavesTheFileAlone) {
    test::SharedFolder dir;
    const QString file = dir.path(QStringLiteral("Vantrope.ini"));
    const QString options = QStringLiteral("Options"), key = QStringLiteral("Search Display");
    // Gives 0 when stat fails, so the first result is asserted nonzero before later ones are
    // compared with it.
    auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_TRUE(Write_Ini(options, key, QStringLiteral("0"), file));
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    EXPECT_TRUE(Write_Ini(options, key, QStringLiteral("0"), file));
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(Read_Ini(options, key, file), QStringLiteral("0"));

    // Truncating and rewriting keeps the inode, and both versions are 27 bytes, so neither inode
    // nor size reveals the change from 0 to 7.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // in place, same length
    f.write("[Options]\nSearch Display=7\n");
    f.close();
    EXPECT_EQ(Read_Ini(options, key, file), QStringLiteral("7"));
    // The same value was written before, but the file now holds 7, so this write must not be
    // skipped.
    EXPECT_TRUE(Write_Ini(options, key, QStringLiteral("0"), file));
    EXPECT_EQ(Read_Ini(options, key, file), QStringLiteral("0"));
    EXPECT_NE(inode(), first);
}
