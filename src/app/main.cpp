#include <QCoreApplication>
#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/cli.h"
#include "platform/module.h"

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

// The commands whose code lies in a part of the program of its own (platform/module.h),
// with that part's name.
struct PartCommand {
    const char* command;
    const char* part;
};
constexpr PartCommand kPartCommands[] = {
    {"print", "print"},
    {"serve", "serve"},
    {"passwd", "serve"},
};

// `lookup --dir` is what a word processor's macro runs for every look-up: it reads the
// settings and one file and prints. It needs nothing of the application object, whose
// construction (the locale set-up above all) costs a tenth of such a run. Without --dir
// the look-up asks the window's service through Qt Network, which keeps the object.
bool runsWithoutApplication(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "lookup") == 0 && anyArgument(argc, argv, {"--dir"});
}

// Hands the whole run to the part: each offers the same entry as main().
int runPart(const char* part, int argc, char** argv) {
    QString why;
    void* entry = vt::moduleSymbol(part, "vantrope_part_main", &why);
    if (!entry) {
        std::fprintf(stderr, "vantrope: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    return std::bit_cast<int (*)(int, char**)>(entry)(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (const PartCommand& c : kPartCommands)
            if (std::strcmp(argv[1], c.command) == 0) return runPart(c.part, argc, argv);
    }
    if (runsWithoutApplication(argc, argv)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return vt::runCli(args);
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
    return runPart("window", argc, argv);
#else
    std::fputs(
        "vantrope: this build has no window (VANTROPE_GUI=OFF); run a command instead "
        "(vantrope --help lists them)\n",
        stderr);
    return 2;
#endif
}
