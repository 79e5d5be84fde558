#pragma once

// The edition country this build was made for ("UK", "AUST" or "USA"). It is fixed by the
// build; the rules that depend on it take the edition as a parameter so that every edition's
// rules can be exercised from one build.

#include <QString>

#ifndef VANTROPE_EDITION
#error "VANTROPE_EDITION must be defined by the build (\"UK\", \"AUST\" or \"USA\")"
#endif

namespace vt {

inline const QString kEditionCountry = QStringLiteral(VANTROPE_EDITION);

}  // namespace vt
