#pragma once

#include <QString>

#include "platform/location.h"

namespace vt {

// A database location as it may be shown (messages, logs, titles): a password in a
// server location reads ***; a folder is shown as it is.
QString shownLocation(const QString& location);

}  // namespace vt
