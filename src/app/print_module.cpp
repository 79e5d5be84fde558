// The part that prints a record into a PDF file: `vantrope print`.
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/cli.h"

extern "C" __attribute__((visibility("default"))) int vantrope_part_main(int argc, char** argv) {
    vt::useOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return vt::runCliCommand(args, vt::cliPrint);
}
