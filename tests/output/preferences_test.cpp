/*
 * Tests how user preferences travel between two packed digit strings in the settings, a form of
 * separate fields, and the station's INI file. Each test starts from a freshly created database
 * with one captioned extra field and an opened station. The usual path is to load a form, change
 * some fields and pass it to preferencesOk with a rebuild callback, then check the INI file, the
 * settings in memory and the messages shown.
 */
#include "output/preferences.h"

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "station_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

class Preferences : public ::testing::Test {
  protected:
    void SetUp() override {
        Ui::CreateFormText form;
        // Index 2 is the third extra field, so the caption Birthday stands for Extra_Field_3 when
        // a choice is stored.
        form.descriptions[2] = QStringLiteral("Birthday");
        form.lengths[2] = QStringLiteral("10");
        CreateDatabase(folder, form);
        ASSERT_TRUE(a.Open());
    }
    // Reads the file itself, so a test can tell a stored value from one changed only in memory.
    QString ini(const char* key) {
        return Read_Ini(QStringLiteral("Options"), QLatin1String(key), a->iniFile);
    }
    SharedFolder folder;
    // Must stay declared after folder: members are initialised in declaration order, and this one
    // is built from it.
    TestStation a{folder, QStringLiteral("A")};
};

TEST_F(Preferences, LoadReadsEveryPosition) {
    struct Case {
        // Address digits are layout, country, company and tooltips, the last one inverted: "2011"
        // gives layout 2, country off, company on, tooltips off. In the name digits the first is
        // the surname and the third the forename, so "1201" clears only the forename. The last row
        // covers short input: layout 9 falls back to 1, missing country and company digits read as
        // off, and the rest as on.
        const char *address, *name;
        int layout;
        bool country, company, tooltips, title, forename, initials, surname;
    } cases[] = {
        {"1110", "1111", 1, true, true, true, true, true, true, true},
        {"2011", "1201", 2, false, true, false, true, false, true, true},  // only "0" unchecks
        {"3001", "0000", 3, false, false, false, false, false, false, false},
        {"9", "", 1, false, false, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        a->settings.addressFormat = QLatin1String(c.address);
        a->settings.nameFormat = QLatin1String(c.name);
        const PreferencesForm f = preferencesLoad(a.station);
        EXPECT_EQ(f.layout, c.layout) << c.address;
        EXPECT_EQ(f.country, c.country) << c.address;
        EXPECT_EQ(f.company, c.company) << c.address;
        EXPECT_EQ(f.tooltips, c.tooltips) << c.address;
        EXPECT_EQ(f.title, c.title) << c.name;
        EXPECT_EQ(f.forename, c.forename) << c.name;
        EXPECT_EQ(f.initials, c.initials) << c.name;
        EXPECT_EQ(f.surname, c.surname) << c.name;
    }
    PreferencesForm none;
    none.title = none.forename = none.initials = none.surname = false;
    EXPECT_EQ(nameExample(none), QStringLiteral("Example:"));
    EXPECT_EQ(layoutExample(none, 1)[0], QString());
    EXPECT_EQ(nameExample(PreferencesForm{}), QStringLiteral("Example: Mr John J Smith"));
    EXPECT_EQ(layoutExample(PreferencesForm{}, 3).size(), 6);
}

TEST_F(Preferences, OkStoresEverySettingAndAsksOnlyForListColumns) {
    PreferencesForm f = preferencesLoad(a.station);
    EXPECT_EQ(sortChoices(a.station),
              (QStringList{"Surname", "Company_Name", "Postcode", "Birthday"}));
    EXPECT_EQ(fieldChoices(a.station).back(), QStringLiteral("Birthday"));
    // No change: both formats written, nothing asked.
    preferencesOk(a.station, f, {});
    EXPECT_EQ(ini("Address Format"), QStringLiteral("1110"));
    EXPECT_EQ(ini("Name Format"), QStringLiteral("1111"));
    EXPECT_TRUE(a.ui.said.empty());
    // Layout 3, country and company off, tooltips off; surname only.
    f.layout = 3;
    f.country = f.company = f.tooltips = false;
    f.title = f.forename = f.initials = false;
    f.field2 = QStringLiteral("Birthday");
    int rebuilds = 0;
    // One scripted Yes answers the question about refreshing the index, which the new display
    // field raises; that answer leads to the callback.
    a.ui.SetNextAnswers({Answer::Yes});
    preferencesOk(a.station, f, [&] { ++rebuilds; });
    EXPECT_EQ(a->settings.addressFormat, QStringLiteral("3001"));
    EXPECT_EQ(a->settings.nameFormat, QStringLiteral("1000"));
    EXPECT_EQ(ini("Display Field 2"), QStringLiteral("Extra_Field_3"));
    EXPECT_EQ(a->settings.displayField2, QStringLiteral("Extra_Field_3"));
    EXPECT_EQ(a.ui.LastText(),
              QStringLiteral("Index data will need to be refreshed\nbefore changes will take "
                             "effect.\nDo you wish to do this now"));
    EXPECT_EQ(rebuilds, 1);
    // Loaded again, the extra field shows by its caption.
    EXPECT_EQ(preferencesLoad(a.station).field2, QStringLiteral("Birthday"));
}

TEST_F(Preferences, SortChangeReopensTheCursorOnTheSameRecord) {
    a.Add({{kSurnameBox, QStringLiteral("Adams")}, {kCompanyNameBox, QStringLiteral("Zeta Ltd")}});
    const QString brown = a.Add(
        {{kSurnameBox, QStringLiteral("Brown")}, {kCompanyNameBox, QStringLiteral("Alpha plc")}});
    // Brown was added last, so it is the current record when the sort changes.
    EXPECT_EQ(a->buffer.label22, brown);
    PreferencesForm f = preferencesLoad(a.station);
    f.sort = QStringLiteral("Company_Name");
    preferencesOk(a.station, f, {});
    EXPECT_EQ(ini("Sort Sequence"), QStringLiteral("Company_Name"));
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Brown"));
    // By surname the first record would be Adams, so landing on Brown shows that the reopened
    // cursor follows the company name.
    a->Records().MoveFirst();
    EXPECT_EQ(a->Records().Text(QStringLiteral("Surname")),
              QStringLiteral("Brown"));  // Alpha before Zeta
    EXPECT_TRUE(a.ui.said.empty());      // a sort change alone asks nothing
}

}  // namespace
