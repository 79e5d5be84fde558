#include "app/tooltips_logic.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

TEST(TooltipSwitch, FourthCharacterOfTheAddressFormatOneMeansOff) {
    const std::pair<const char*, bool> cases[] = {
        {"1110", true}, {"1111", false}, {"3001", false}, {"2011", false},
        {"1112", true}, {"111", true},   {"", true},      {"11101", true},
    };
    for (const auto& [format, on] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(tooltipsEnabled(S(format)), on);
    }
}

TEST(TooltipText, EachButtonNamesWhatItDoes) {
    struct Case {
        const char* name;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"Command27", "&Save", "Save Current Record"},
        {"Command28", "|<", "Move To First Record"},
        {"Command29", "<", "Move To Previous Record"},
        {"Command30", ">", "Move To Next Record"},
        {"Command31", ">|", "Move To Last Record"},
        {"Command32", "&New", "Create New Record"},
        {"Command33", "&Delete", "Delete Current Record"},
        {"Command34", "F&ind", "Find A Record"},
        {"Command38", "&Refresh", "Refresh The List"},
        // The page buttons name the page they lead to.
        {"Command35", "P&2", "Display Page 2 Of Current Record"},
        {"Command35", "P&1", "Display Page 1 Of Current Record"},
        {"Command36", "P&3", "Display Page 3 Of Current Record"},
        {"Command36", "P&2", "Display Page 2 Of Current Record"},
        {"Command37", "&List", "Display A List Of The Records"},
        {"Command37", "P&1", "Display Page 1 Of The Current Record"},
        // The letter bar: each button its own letter.
        {"Command1", "A", "Find First Record Starting With 'A'"},
        {"Command13", "M", "Find First Record Starting With 'M'"},
        {"Command26", "Z", "Find First Record Starting With 'Z'"},
        // Controls without a tooltip.
        {"Command39", "", ""},
        {"Command0", "", ""},
        {"Command01", "A", ""},
        {"Command", "", ""},
        {"Text2", "", ""},
        {"Label1", "Number Of Addresses In Database", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.caption);
        EXPECT_EQ(tooltipText(S(c.name), S(c.caption)), S(c.text));
    }
}

}  // namespace
}  // namespace vt
