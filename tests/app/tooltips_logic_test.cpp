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

}  // namespace
}  // namespace vt
