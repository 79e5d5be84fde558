/*
 * Runs the list and find commands in-process against a small database and checks the exit status,
 * standard output and standard error. The fixture points the settings lookup at a temporary
 * directory and fills a shared folder with three records; run() then appends that folder to the
 * arguments and captures both streams around runCli. Expected texts are built from the record
 * numbers AddRows returned, so no test depends on how numbers are allotted.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/cli.h"
#include "browse_fixture.h"
#include "platform/ini.h"

using namespace vt;
using namespace vt::test;

namespace {

class CliBrowse : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Set before the database is created or any command runs, so settings come from the
        // temporary directory; TearDown unsets it while that directory still exists.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        Database::SetBusyTimeout(200);
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birthday");
        form.lengths[0] = QStringLiteral("10");
        CreateDatabase(folder, form);
        // This station is local to SetUp, so it is gone before run() opens the same folder. The
        // numbers kept in n follow insertion order: 0 is Smith, 1 the company, 2 Brown.
        TestStation a{folder, QStringLiteral("ALICE")};
        ASSERT_TRUE(a.Open());
        n = AddRows(a.station,
                    {
                        {{"Title", "Mr"},
                         {"First_Name", "John"},
                         {"Surname", "Smith"},
                         {"Company_Name", "Acme"},
                         {"Telephone", "0123"},
                         {"Address_Line_1", "1 High St"},
                         {"Suburb", "York"},
                         {"Extra_Field_1", "1 May"}},
                        {{"Company_Name", "Goldsmiths Guild"}, {"Address_Line_1", "2 Low Rd"}},
                        {{"Surname", "Brown"}},
                    });
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    struct Result {
        int status;
        std::string out, err;
    };
    Result run(QStringList args) {
        args << QStringLiteral("--dir") << folder.dir.path();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = runCli(args);
        std::fflush(stdout);
        Result r{status, testing::internal::GetCapturedStdout(),
                 testing::internal::GetCapturedStderr()};
        return r;
    }
    std::string number(int i) const { return n[i].toStdString(); }

    QTemporaryDir config;
    SharedFolder folder;
    QStringList n;
};

// The cursor sorts by surname with empty surnames first, hence 1, 2, 0. Cells are not padded here,
// unlike the lines of the list page.
TEST_F(CliBrowse, ListPrintsHeadingsThenOneLinePerRecordInCursorOrder) {
    const Result r = run({QStringLiteral("list")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Full Name\tCompany Name\tTelephone\n" + number(1) +
                         "\t\tGoldsmiths Guild\t\n" + number(2) + "\tBrown,\t\t\n" + number(0) +
                         "\tSmith, Mr John\tAcme\t0123\n");
}

TEST_F(CliBrowse, ListTakesItsColumnsFromTheSettings) {
    const QString ini = config.filePath(QStringLiteral("Vantrope.ini"));
    Write_Ini(QStringLiteral("Options"), QStringLiteral("Display Field 2"),
              QStringLiteral("Extra_Field_1"), ini);
    // An unknown column is reported on standard error, yet the list is still printed with that
    // heading and empty cells, and the status stays 0.
    Write_Ini(QStringLiteral("Options"), QStringLiteral("Display Field 3"),
              QStringLiteral("Nowhere"), ini);
    const Result r = run({QStringLiteral("list")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Index Page Output Field 3 (\"Nowhere\")\nIs Not A Field Of This Database.\n");
    EXPECT_EQ(r.out, "Full Name\tBirthday\tNowhere\n" + number(1) + "\t\t\t\n" + number(2) +
                         "\tBrown,\t\t\n" + number(0) + "\tSmith, Mr John\t1 May\t\n");
}

TEST_F(CliBrowse, FindContainingAndMatching) {
    Result r = run({QStringLiteral("find"), QStringLiteral("SMITH")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, number(1) + "\tGoldsmiths Guild\t2 Low Rd\n" + number(0) +
                         "\tMr John Smith\t1 High St, York\n");
    r = run({QStringLiteral("find"), QStringLiteral("--matching"), QStringLiteral("smith")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, number(0) + "\tMr John Smith\t1 High St, York\n");
}

// Status 1 means a search that ran or was refused without a result, 2 a find without any text.
// "Smit" fails because --matching compares the whole name.
TEST_F(CliBrowse, FindSaysWhyNothingCameBack) {
    Result r = run({QStringLiteral("find"), QStringLiteral("--matching"), QStringLiteral("Smit")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No Records Found Matching Your Criteria\n");
    r = run({QStringLiteral("find"), QStringLiteral("[")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Your Selection Criteria Contained\nInvalid Characters.\n");
    r = run({QStringLiteral("find")});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
