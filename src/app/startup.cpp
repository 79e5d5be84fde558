/*
 * Builds the version captions and edition labels, and fills a Station's settings from its ini file
 * at start-up. Settings come from the Options section, mostly through one helper that also stores
 * defaults, so a first run leaves a populated file. station.iniFile must be set before
 * loadSettings is called, since both reads and writes go to it.
 */
#include "app/startup.h"

#include <algorithm>
#include <cmath>

#include "app/help_file.h"
#include "platform/ini.h"
#include "platform/user_name.h"
#include "store/open_database.h"
#include "store/record_table.h"
#include "store/station.h"

namespace vt {

const int kVersionMajor = VANTROPE_VERSION_MAJOR;
const int kVersionMinor = VANTROPE_VERSION_MINOR;

QString mainCaption() {
    return QStringLiteral("Vantrope v%1.%2 (32 Bit)").arg(kVersionMajor).arg(kVersionMinor);
}
QString versionLabel() {
    return QStringLiteral("v%1.%2 (32 bit)").arg(kVersionMajor).arg(kVersionMinor);
}

RegionalCaptions regionalCaptions(const QString& edition) {
    RegionalCaptions c;
    c.suburb = editionLabel(recordColumn(Column::Suburb), edition);
    c.state = editionLabel(recordColumn(Column::State), edition);
    c.postcode = editionLabel(recordColumn(Column::Postcode), edition);
    return c;
}

// Relies on the floating-point rounding mode being the default, to nearest even: 2.5 gives 2 and
// 3.5 gives 4. The caller must keep the value within long long, as the cast does not check.
long long roundHalfEven(double value) {
    return static_cast<long long>(std::nearbyint(value));
}

void loadSettings(Station& station, const QString& currentFolder) {
    const QString options = QStringLiteral("Options");
    const QString& file = station.iniFile;
    auto readOrDefault = [&](const QString& key, const QString& def) {
        // A key that is present but empty counts as missing, so its default replaces it in the
        // file too.
        QString v = Read_Ini(options, key, file);
        if (v.isEmpty()) {
            Write_Ini(options, key, def, file);
            v = def;
        }
        return v;
    };
    station.userLockTag = Get_User_Name().left(10);
    station.changingLocation = 0;
    // Called only to put the default in the file; the value returned is not used here.
    readOrDefault(QStringLiteral("HomePath32"), currentFolder);
    readOrDefault(QStringLiteral("ProgName32"), QStringLiteral("VT320103.EXE"));
    const QString network = readOrDefault(QStringLiteral("NetworkPath32"), currentFolder);
    // A server holds no help file: stations then read the one beside the program.
    const QString helpFolder = Location(network).HelpFolder();
    station.settings.helpPath =
        helpFolder.isEmpty() ? installedHelpFile() : helpFolder + QStringLiteral("/VANTROPE.HLP");
    station.settings.networkPath = folderWithSeparator(network);
    Settings& s = station.settings;
    // The fourth character of the default is "0", which leaves tooltips on.
    s.addressFormat = readOrDefault(QStringLiteral("Address Format"), QStringLiteral("1110"));
    s.nameFormat = readOrDefault(QStringLiteral("Name Format"), QStringLiteral("1111"));
    s.sortSequence = readOrDefault(QStringLiteral("Sort Sequence"), QStringLiteral("Surname"));
    bool ok = false;
    // Read without the helper because the text must parse as a number: "2.5" becomes 2, "40000" is
    // clamped to 32767, and missing or non-numeric text becomes 0.
    const double display =
        Read_Ini(options, QStringLiteral("Search Display"), file).trimmed().toDouble(&ok);
    // Kept to the 16-bit range the setting always had.
    const long long rounded =
        ok && std::isfinite(display) ? roundHalfEven(std::clamp(display, -32768.0, 32767.0)) : 0;
    s.searchDisplay = int(rounded);
    // Zero also covers text that failed to parse or rounded down, so "abc" or "0.4" is overwritten
    // with "0".
    if (s.searchDisplay == 0)
        Write_Ini(options, QStringLiteral("Search Display"), QStringLiteral("0"), file);
    s.displayField1 = readOrDefault(QStringLiteral("Display Field 1"), QStringLiteral("Full_Name"));
    s.displayField2 =
        readOrDefault(QStringLiteral("Display Field 2"), QStringLiteral("Company_Name"));
    s.displayField3 = readOrDefault(QStringLiteral("Display Field 3"), QStringLiteral("Telephone"));
    readOrDefault(QStringLiteral("Display Field 4"), QStringLiteral("Company_Telephone"));
}

}  // namespace vt
