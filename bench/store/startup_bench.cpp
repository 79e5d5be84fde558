// The window's start-up on a database that is already there, up to the first record shown:
// the main window, offscreen, runs its own start-up (open, first record, its lock check,
// the form filled). Prints the median wall milliseconds of ROUNDS start-ups, each in a new
// window with a new connection. office_steps.sh runs it through the relayed link.
//
//   startup_bench LOCATION [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/gui/main_window.h"
#include "app/gui/qt_ui.h"
#include "store/station.h"

using namespace vt;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench LOCATION [ROUNDS]\n");
        return 2;
    }
    const QString location = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QtUi ui;
        Station station(ui);
        station.settings.networkPath = location;
        QElapsedTimer t;
        t.start();
        MainWindow window(station, ui);
        if (!window.StartUp()) {
            std::fprintf(stderr, "the window did not start on %s\n", argv[1]);
            return 1;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (station.buffer.label22.isEmpty()) {
            std::fprintf(stderr, "no record shown\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2] / 1000.0);
    return 0;
}
