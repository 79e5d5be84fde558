/*
 * Lets one character of the address format setting switch tooltips off.
 */
#include "app/tooltips_logic.h"

namespace vt {

bool tooltipsEnabled(const QString& addressFormat) {
    return addressFormat.mid(3, 1) != QLatin1String("1");
}

}  // namespace vt
