/*
 * Pins down the file format and the reading rules of Read_Ini and Write_Ini by round trips through
 * a temporary folder. One test compares the whole file text after several writes; the other walks
 * a table of keys with the value written and the value expected back. Long values are stored
 * whole, and the 49-character limit applies on reading.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/test_util.h"

using namespace vt;

TEST(Ini, PrivateProfileSemantics) {
    test::SharedFolder dir;
    const QString file = dir.path(QStringLiteral("sub/Vantrope.ini"));
    // Neither the file nor its "sub" folder exists yet: reading gives an empty string, and the
    // first write has to create both.
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"), file), QString());
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1111"), file));
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Sort Sequence"),
                          QStringLiteral("Surname"), file));
    ASSERT_TRUE(
        Write_Ini(QStringLiteral("Other"), QStringLiteral("Keep"), QStringLiteral("me"), file));
    // A second write to a key replaces its value in place, so Name Format stays the first line of
    // its section.
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1011"), file));
    // [Other] already follows, so this new key must be inserted at the end of [Options], not at
    // the end of the file.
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
    const QString path200 = u'/' + QString(199, u'p');
    const QString path60 = QStringLiteral("/srv/") + QString(55, u'h');
    // ProgName32 is cut although it ends like the path keys, so the ending alone does not decide.
    // Display Field 4 tests the edge: 50 characters, one over the limit, come back as 49.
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
