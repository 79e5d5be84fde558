#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/cli.h"
#include "app/serve/serve_cli.h"

#ifdef VANTROPE_WITH_GUI
#include "app/gui/application.h"
#endif

namespace {

bool anyArgument(int argc, char** argv, std::initializer_list<const char*> names) {
    for (int i = 1; i < argc; ++i)
        for (const char* name : names)
            if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

void print(const QString& text) {
    const QByteArray b = text.toLocal8Bit();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && vt::cliDrawsPages(QString::fromLocal8Bit(argv[1]))) {
        vt::useOffscreenWithoutDisplay();
        QGuiApplication app(argc, argv);
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        return vt::runCli(args);
    }
    if (argc > 1 && vt::isServeCommand(QString::fromLocal8Bit(argv[1]))) {
        QCoreApplication app(argc, argv);
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        return vt::runServeCli(args);
    }
    if (argc > 1 && vt::isCliCommand(QString::fromLocal8Bit(argv[1]))) {
        QCoreApplication app(argc, argv);
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        return vt::runCli(args);
    }
    if (argc > 1 && argv[1][0] != '-') {
        QCoreApplication app(argc, argv);
        return vt::runCli({QString::fromLocal8Bit(argv[1])});
    }
    // Help and version are answered before any toolkit, settings file or database is
    // touched.
    if (anyArgument(argc, argv, {"--help", "-h"})) {
        print(vt::usageText());
        return 0;
    }
    if (anyArgument(argc, argv, {"--version"})) {
        print(vt::versionText());
        return 0;
    }
#ifdef VANTROPE_WITH_GUI
    return vt::runWindow(argc, argv);
#else
    std::fputs(
        "vantrope: this build has no window (VANTROPE_GUI=OFF); run a command instead "
        "(vantrope --help lists them)\n",
        stderr);
    return 2;
#endif
}
