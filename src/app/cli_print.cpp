/*
 * Prints one record, picked by its number, to a PDF file. The arguments are checked in full before
 * the database is opened; then the record is put on show and the page is made from the station
 * that holds it.
 */
#include <QDir>
#include <QFileInfo>

#include "app/cli.h"
#include "output/print_page.h"

namespace vt {

int cliPrint(CliContext& c) {
    QString number, out;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        if (a == QLatin1String("--out")) {
            if (i + 1 >= c.args.size())
                return CliContext::Usage(QStringLiteral("--out needs a file"));
            out = c.args[++i];
        } else if (number.isEmpty() && !a.startsWith(u'-')) {
            // The first argument without a leading dash is the number; a second one fails the
            // isEmpty() test and ends in the usage message.
            number = a;
        } else {
            return CliContext::Usage(QStringLiteral("print takes NUMBER --out FILE.pdf"));
        }
    }
    if (number.isEmpty() || out.isEmpty())
        return CliContext::Usage(QStringLiteral("print takes NUMBER --out FILE.pdf"));
    if (recordNumberArgument(number) < 0)
        return CliContext::Usage(QStringLiteral("%1 is not a record number").arg(number));
    if (!c.OpenDatabase(onlyRecord(number))) return 1;
    if (!showRecordNumbered(c, number)) return 1;
    const QString file = QFileInfo(out).absoluteFilePath();
    return printRecordToPdf(c.station, QDir::toNativeSeparators(file)) == PrintOutcome::Printed ? 0
                                                                                                : 1;
}

// Has to run before the Qt application object is created, because Qt picks its platform plugin
// then. An existing QT_QPA_PLATFORM is replaced when both display variables are unset or empty.
void useOffscreenWithoutDisplay() {
    // Drawing pages needs a window-system platform even when nothing is shown; without a
    // display the offscreen one draws the same pages.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace vt
