// Times the window's own index list build, its Refresh and its Enhance Data against the
// command line doing the same data work (`vantrope list`, `vantrope enhance`) on the same
// file in the same run, and prints the two ratios. See window_run.sh.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>

#include "app/gui/main_window.h"
#include "app/gui/qt_ui.h"
#include "browse/index_list.h"
#include "platform/engine.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace vt;

namespace {

const char* const kSurnames[] = {"Smith",    "Jones",   "Taylor",   "Brown",
                                 "Williams", "Wilson",  "Davies",   "Evans",
                                 "Walker",   "O'Brien", "McDonald", "Hughes",
                                 "Ng",       "Wright",  "Roberts",  "Featherstonehaugh"};
const char* const kFirstNames[] = {"john", "MARY", "Peter", "susan", "David", "Anne", "", "Li"};
const char* const kTitles[] = {"mr", "Mrs", "MS", "Dr", "", "Miss"};
const char* const kCompanies[] = {"", "", "", "acme ltd", "Northern Widgets", "Smith & Sons"};
const char* const kStreets[] = {"high st", "Station Rd", "church lane", "Park Avenue", "Mill Rd"};
const char* const kTowns[] = {"york", "Leeds", "LONDON", "Bristol", "Bath", "Durham"};

template <size_t N>
QString pick(std::mt19937& rng, const char* const (&list)[N]) {
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

// N records with text for the enhancement to put right (case, street words, towns).
void fill(Station& s, int records) {
    std::mt19937 rng(20261214);
    Database& db = *s.db;
    db.BeginTrans();
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    for (int i = 1; i <= records; ++i) {
        rs->AddNew();
        rs->SetField(QStringLiteral("Record_Number"), QString::number(i));
        rs->SetField(QStringLiteral("Title"), pick(rng, kTitles));
        rs->SetField(QStringLiteral("First_Name"), pick(rng, kFirstNames));
        rs->SetField(QStringLiteral("Surname"), pick(rng, kSurnames));
        rs->SetField(QStringLiteral("Company_Name"), pick(rng, kCompanies));
        rs->SetField(QStringLiteral("Address_Line_1"),
                     QStringLiteral("%1 %2").arg(i % 300 + 1).arg(pick(rng, kStreets)));
        rs->SetField(QStringLiteral("Suburb"), pick(rng, kTowns));
        rs->SetField(QStringLiteral("Postcode"),
                     QStringLiteral("yo%1 %2ab").arg(i % 30).arg(i % 9));
        rs->SetField(QStringLiteral("Telephone"),
                     QStringLiteral("01%1 %2").arg(i % 900 + 100).arg(100000 + i));
        rs->Update();
    }
    rs.reset();
    db.CommitTrans();
    s.header.Refresh();
    s.header.label21 = QString::number(records);
    s.header.label20 = QString::number(records + 1);
    s.header.UpdateRecord();
}

// Wall milliseconds of one `vantrope` command on `folder`, its output thrown away.
double command(const QStringList& args, const QString& folder) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(VANTROPE_BINARY), args + QStringList{QStringLiteral("--dir"), folder});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "vantrope %s failed: %s\n", qPrintable(args.join(u' ')),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// A window on `folder` as the program opens it, with the program's own dialogs and event
// handling (no question is asked on the way).
struct Window {
    QtUi ui;
    Station station{ui};
    std::unique_ptr<MainWindow> window;
    explicit Window(const QString& folder) {
        station.settings.networkPath = folder + u'/';
        window = std::make_unique<MainWindow>(station, ui);
        if (!window->StartUp()) std::exit(1);
        window->show();
        QApplication::processEvents();
    }
};

// Wall milliseconds of `fn`; `answered` counts the timer ticks that ran meanwhile, the
// window answering input while it works.
double timed(const std::function<void()>& fn, int& answered) {
    QTimer tick;
    answered = 0;
    QObject::connect(&tick, &QTimer::timeout, [&answered] { ++answered; });
    tick.start(100);
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + QStringLiteral("/vantrope-window-XXXXXX"));
    const QString listDir = dir.path() + QStringLiteral("/list");
    const QString cliDir = dir.path() + QStringLiteral("/cli");
    const QString windowDir = dir.path() + QStringLiteral("/window");
    for (const QString& d : {listDir, cliDir, windowDir}) QDir().mkpath(d);
    {
        ScriptedUi ui;
        Station s(ui);
        s.settings.networkPath = listDir + u'/';
        createDatabaseFile(s, createFormFields({}));
        Open_Database(s);
        std::printf("filling %d records ...\n", records);
        fill(s, records);
    }
    for (const QString& d : {cliDir, windowDir})
        QFile::copy(listDir + QStringLiteral("/VANTROPE.MDB"), d + QStringLiteral("/VANTROPE.MDB"));

    // ---- The index list ----
    double cliList = 1e300;
    for (int i = 0; i < 3; ++i)
        cliList = std::min(cliList, command({QStringLiteral("list")}, listDir));
    Window w(listDir);
    int answeredBuild = 0, answeredRefresh = 0;
    // A Refresh (events every 10 rows) and the start-up build (every row), each the best
    // of two, the first run of all warming the file's pages and the font's widths.
    // The "&Refresh" button builds the list; it may be clicked while hidden.
    auto* refreshButton = w.window->findChild<QPushButton*>(QStringLiteral("Command38"));
    refreshButton->click();
    double refresh = 1e300, build = 1e300;
    for (int i = 0; i < 2; ++i) {
        refresh = std::min(refresh, timed([&] { refreshButton->click(); }, answeredRefresh));
        build = std::min(build, timed(
                                    [&] {
                                        w.station.listState = ListState::StartUpBuild;
                                        refreshButton->click();
                                        w.station.listState = ListState::Idle;
                                    },
                                    answeredBuild));
    }
    if (w.window->listPage().lines.size() != records) {
        std::fprintf(stderr, "the window's list holds %lld lines\n",
                     static_cast<long long>(w.window->listPage().lines.size()));
        return 1;
    }

    // ---- Enhance Data, each side on its own copy of the same file ----
    const double cliEnhance = command({QStringLiteral("enhance")}, cliDir);
    Window e(windowDir);
    int answeredEnhance = 0;
    auto* enhanceEntry = e.window->findChild<QAction*>(QStringLiteral("filemenu5"));
    const double enhance = timed([&] { enhanceEntry->trigger(); }, answeredEnhance);

    std::printf(
        "list:    command line %8.0f ms | window build %8.0f ms, refresh %8.0f ms"
        " (%d and %d timer ticks answered)\n",
        cliList, build, refresh, answeredBuild, answeredRefresh);
    std::printf("enhance: command line %8.0f ms | window %8.0f ms (%d timer ticks answered)\n",
                cliEnhance, enhance, answeredEnhance);
    std::printf("ratio list (window refresh / command line):  %.2f  (start-up build %.2f)\n",
                refresh / cliList, build / cliList);
    std::printf("ratio enhance (window / command line):       %.2f\n", enhance / cliEnhance);
    std::printf("goal: each ratio at most 1.5\n");
    return 0;
}
