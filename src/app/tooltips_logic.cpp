#include "app/tooltips_logic.h"

namespace vt {

bool tooltipsEnabled(const QString& addressFormat) {
    return addressFormat.mid(3, 1) != QLatin1String("1");
}

QString tooltipText(const QString& objectName, const QString& caption) {
    if (!objectName.startsWith(QLatin1String("Command"))) return {};
    bool ok = false;
    const int n = objectName.mid(7).toInt(&ok);
    if (!ok || objectName.mid(7) != QString::number(n)) return {};
    if (n >= 1 && n <= 26)
        return QStringLiteral("Find First Record Starting With '") +
               QChar(char16_t(u'A' + (n - 1))) + u'\'';
    switch (n) {
        case 27:
            return QStringLiteral("Save Current Record");
        case 28:
            return QStringLiteral("Move To First Record");
        case 29:
            return QStringLiteral("Move To Previous Record");
        case 30:
            return QStringLiteral("Move To Next Record");
        case 31:
            return QStringLiteral("Move To Last Record");
        case 32:
            return QStringLiteral("Create New Record");
        case 33:
            return QStringLiteral("Delete Current Record");
        case 34:
            return QStringLiteral("Find A Record");
        case 35:
            return caption == QLatin1String("P&2")
                       ? QStringLiteral("Display Page 2 Of Current Record")
                       : QStringLiteral("Display Page 1 Of Current Record");
        case 36:
            return caption == QLatin1String("P&3")
                       ? QStringLiteral("Display Page 3 Of Current Record")
                       : QStringLiteral("Display Page 2 Of Current Record");
        case 37:
            return caption == QLatin1String("&List")
                       ? QStringLiteral("Display A List Of The Records")
                       : QStringLiteral("Display Page 1 Of The Current Record");
        case 38:
            return QStringLiteral("Refresh The List");
        default:
            return {};
    }
}

}  // namespace vt
