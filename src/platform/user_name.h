#pragma once

#include <QString>

namespace vt {

// The login name of the process owner; VANTROPE_USER stands in for it when set
// (a shared login, or several stations played on one machine).
QString Get_User_Name();

}  // namespace vt
