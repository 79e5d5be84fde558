#include "app/gui/application.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

#include "app/gui/filedlg.h"
#include "app/gui/forms.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_ui.h"
#include "app/startup.h"
#include "output/lookup_service.h"
#include "platform/ini.h"

namespace vt {

namespace {

// One copy per user: a lock file in the user's runtime folder.
QString instanceLockPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/vantrope-%1.lock").arg(getuid());
}

void centre(QWidget* w) {
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
    }
}

}  // namespace

int Run_Window(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrope"));
    QtUi ui;
    ui.fileChooser = Show_Filedlg;
    Station station(ui);
    station.iniFile = Settings_File();
    station.dialogReply = QStringLiteral("0");

    IdentDialog splash(nullptr, true);
    centre(&splash);
    splash.show();
    QApplication::processEvents();
    station.listState = 1;

    QLockFile instance(instanceLockPath());
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) {
        ui.Message(QStringLiteral("Only One Instance Of Vantrope Can\nBe Running At A Time."),
                   Buttons::Ok, Icon::Exclamation);
        return 0;
    }

    ui.SetBusy(true);
    Load_Settings(station, QDir::currentPath());
    MainWindow window(station, ui);
    ui.SetParent(&window);
    station.onEndProgram = [&window] { window.exitProgram(1); };
    if (!window.StartUp()) return 0;
    // Word-processor macros and `vantrope lookup` reach the window here.
    if (!window.Lookup->start())
        std::fprintf(stderr, "vantrope: the look-up service is not available: %s\n",
                     qPrintable(window.Lookup->errorString()));
    window.adjustSize();
    centre(&window);
    const int splashMs = qEnvironmentVariableIsSet("VANTROPE_SPLASH_MS")
                             ? qEnvironmentVariableIntValue("VANTROPE_SPLASH_MS")
                             : 3000;
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < splashMs && !splash.splashDone()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        usleep(10000);
    }
    ui.SetBusy(false);
    window.Timer2->start();
    splash.close();
    window.show();
    // Lets a headless machine look at the window: VANTROPE_SCREENSHOT=file.png.
    if (const QString shot = qEnvironmentVariable("VANTROPE_SCREENSHOT"); !shot.isEmpty()) {
        QTimer::singleShot(1500, &window, [&window, shot] {
            window.grab().save(shot);
            window.exitProgram(0);
        });
    }
    return QApplication::exec();
}

}  // namespace vt
