#pragma once

#include <QString>

namespace vt {

class Station;

// The version, from the build's project version: the title bar, the about box,
// `vantrope --version` and the package all show this one.
extern const int kVersionMajor;
extern const int kVersionMinor;

// "Vantrope v1.3 (32 Bit)"
QString mainCaption();
// "v1.3 (32 bit)"
QString versionLabel();

// Regional captions of the Suburb, State and Postcode labels for an edition.
struct RegionalCaptions {
    QString suburb = QStringLiteral("Suburb"), state = QStringLiteral("State"),
            postcode = QStringLiteral("Postcode");
};
RegionalCaptions regionalCaptions(const QString& edition);

// The start-up steps that take the user tag and read every setting, writing the default
// of each missing one. `currentFolder` is the folder the program started in.
void loadSettings(Station& station, const QString& currentFolder);

// Rounds to the even neighbour on an exact half, as the settings and progress texts do.
long long roundHalfEven(double value);

}  // namespace vt
