// The part that serves the database to CardDAV clients: `vantrope serve` and `passwd`.
#include <QCoreApplication>

#include "app/serve/serve_cli.h"

extern "C" __attribute__((visibility("default"))) int vantrope_part_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return vt::runServeCli(args);
}
