#include <QCoreApplication>
#include <cstdio>

#include "app/cli.h"

#ifdef VANTROPE_WITH_GUI
#include "app/gui/application.h"
#endif

int main(int argc, char** argv) {
    if (argc > 1 && vt::Is_Cli_Command(QString::fromLocal8Bit(argv[1]))) {
        QCoreApplication app(argc, argv);
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        return vt::Run_Cli(args);
    }
    if (argc > 1 && argv[1][0] != '-') {
        QCoreApplication app(argc, argv);
        return vt::Run_Cli({QString::fromLocal8Bit(argv[1])});
    }
#ifdef VANTROPE_WITH_GUI
    return vt::Run_Window(argc, argv);
#else
    std::fputs(
        "This vantrope was built without its window (VANTROPE_GUI=OFF); run one of its commands.\n",
        stderr);
    return vt::Run_Cli({});
#endif
}
