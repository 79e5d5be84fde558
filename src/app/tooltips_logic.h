#pragma once

// The switch that turns the main window's tooltips off.

#include <QString>

namespace vt {

// Tooltips are off when the fourth character of the Address Format setting is "1"; any
// other character, or none, leaves them on.
bool tooltipsEnabled(const QString& addressFormat);

}  // namespace vt
