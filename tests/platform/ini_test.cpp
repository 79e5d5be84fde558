#include "platform/ini.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/test_util.h"

using namespace vt;

TEST(Ini, PrivateProfileSemantics) {
    test::SharedFolder dir;
    const QString file = dir.path(QStringLiteral("sub/Vantrope.ini"));
    EXPECT_EQ(Read_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"), file), QString());
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1111"), file));
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Sort Sequence"),
                          QStringLiteral("Surname"), file));
    ASSERT_TRUE(
        Write_Ini(QStringLiteral("Other"), QStringLiteral("Keep"), QStringLiteral("me"), file));
    ASSERT_TRUE(Write_Ini(QStringLiteral("Options"), QStringLiteral("Name Format"),
                          QStringLiteral("1011"), file));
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
