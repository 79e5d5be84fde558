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
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>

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

const char* const kNoWindowHint =
    "run a command instead (vantrope --help lists them), or start it where there is a "
    "display (for instance under xvfb-run -a)";

// Whether the toolkit has anything to open the window on: a display, or a platform named
// on the command line or in QT_QPA_PLATFORM (offscreen, vnc, ...).
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// A display that is named but cannot be reached makes the toolkit give up with a fatal
// message and an abort; the program says why in one line and ends with status 2 instead.
QtMessageHandler toolkitHandler = nullptr;
void startUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (toolkitHandler) toolkitHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "vantrope: the window cannot open: no display could be reached; %s\n",
                 kNoWindowHint);
    std::fflush(stderr);
    std::_Exit(2);
}

// The last guard between the program and the event loop: a failure that a handler let
// through is reported instead of ending the program inside the toolkit. Handlers catch
// their own failures first; this only catches what slips past them (for instance from a
// dialog's own event loop).
class Application : public QApplication {
  public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    std::function<void(std::exception_ptr, const QString& where)> onEscaped;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (!onEscaped) throw;
            QString where = receiver ? receiver->objectName() : QString();
            if (where.isEmpty() && receiver)
                where = QString::fromLatin1(receiver->metaObject()->className());
            onEscaped(std::current_exception(), where);
            return true;
        }
    }
};

void centre(QWidget* w) {
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
    }
}

}  // namespace

int runWindow(int argc, char** argv) {
    if (!displayNamed(argc, argv)) {
        std::fprintf(stderr, "vantrope: no display to open the window on; %s\n", kNoWindowHint);
        return 2;
    }
    toolkitHandler = qInstallMessageHandler(startUpMessage);
    Application app(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    QApplication::setApplicationName(QStringLiteral("Vantrope"));
    // Lets a Wayland desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantrope.Vantrope"));
    QtUi ui;
    ui.fileChooser = showFiledlg;
    Station station(ui);
    station.iniFile = settingsFile();

    IdentDialog splash(nullptr, true);
    splash.show();
    ui.SetSplash(&splash);
    QApplication::processEvents();
    station.listState = ListState::Pending;

    QLockFile instance(instanceLockPath());
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) {
        ui.Message(QStringLiteral("Only One Instance Of Vantrope Can\nBe Running At A Time."),
                   Buttons::Ok, Icon::Exclamation);
        return 0;
    }

    ui.SetBusy(true);
    loadSettings(station, QDir::currentPath());
    MainWindow window(station, ui);
    ui.SetParent(&window);
    station.onEndProgram = [&window] { window.exitProgram(1); };
    app.onEscaped = [&window](std::exception_ptr failure, const QString& where) {
        window.ReportFailure(failure, where);
    };
    if (!window.StartUp()) return 0;
    // Word-processor macros and `vantrope lookup` reach the window here.
    if (QString error; !window.startLookup(error))
        std::fprintf(stderr, "vantrope: the look-up service is not available: %s\n",
                     qPrintable(error));
    centre(&window);
    const int splashMs = qEnvironmentVariableIsSet("VANTROPE_SPLASH_MS")
                             ? qEnvironmentVariableIntValue("VANTROPE_SPLASH_MS")
                             : 3000;
    QElapsedTimer shown;
    shown.start();
    // A splash put away for a start-up question is not waited for.
    while (shown.elapsed() < splashMs && !splash.splashDone() && splash.isVisible()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        usleep(10000);
    }
    ui.SetBusy(false);
    window.startListTimer();
    splash.close();
    ui.SetSplash(nullptr);
    window.show();
    // Lets a headless machine look at the window: VANTROPE_SCREENSHOT=file.png.
    if (const QString shot = qEnvironmentVariable("VANTROPE_SCREENSHOT"); !shot.isEmpty()) {
        QTimer::singleShot(1500, &window, [&window, shot] {
            window.grab().save(shot);
            window.exitProgram(0);
        });
    }
    const int status = QApplication::exec();
    app.onEscaped = nullptr;
    return status;
}

}  // namespace vt
