/*
 * Takes the first source available: VANTROPE_USER, even if empty, then the effective user's
 * account entry, then USER.
 */
#include "platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

namespace vt {

QString Get_User_Name() {
    if (qEnvironmentVariableIsSet("VANTROPE_USER")) return qEnvironmentVariable("VANTROPE_USER");
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace vt
