#pragma once

// Which tooltip each control of the main window shows, and the switch that turns the
// tooltips off.

#include <QString>

namespace vt {

// Tooltips are off when the fourth character of the Address Format setting is "1"; any
// other character, or none, leaves them on.
bool tooltipsEnabled(const QString& addressFormat);

// The tooltip of a main-window control, by its name and its caption as it reads at this
// moment (the page buttons name the page they lead to); empty for a control without one.
QString tooltipText(const QString& objectName, const QString& caption);

}  // namespace vt
