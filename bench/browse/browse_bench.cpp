// Times the index list build and a "Containing" find over a large database against the
// sqlite3 shell running the equivalent SELECT on the same file in the same run. See run.sh.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "browse/find.h"
#include "browse/index_list.h"
#include "platform/bulk_read.h"
#include "platform/engine.h"
#include "store/copy_database.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace vt;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps backwards, so a change of the system time during a run cannot
// distort the interval.
double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time (user + system) in milliseconds of this process or of its finished
// children: unlike the wall clock it does not count waiting for other programs.
double cpuMillis(int who) {
    // For RUSAGE_CHILDREN the kernel counts a child only once it has ended and been waited for, so
    // read this after waitForFinished. Seconds are scaled by 1e3 and microseconds by 1e-3: 2 s and
    // 500000 us give 2000 + 500 = 2500 ms.
    rusage u{};
    getrusage(who, &u);
    return 1e3 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-3 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The huge starting values let the first run win both std::min calls in best(); with no runs they
// would stay as they are.
struct Timing {
    double wall = 1e300, cpu = 1e300;  // milliseconds, the best of the runs
};

// The best of `runs` timings of `fn`; `who` says whose processor time counts.
Timing best(int runs, const std::function<void()>& fn, int who = RUSAGE_SELF) {
    Timing out;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = cpuMillis(who);
        const auto start = Clock::now();
        fn();
        // The two minima are kept apart, so the best wall time and the best processor time may
        // come from different runs.
        out.wall = std::min(out.wall, millisSince(start));
        out.cpu = std::min(out.cpu, cpuMillis(who) - cpu0);
    }
    return out;
}

const char* const kSurnames[] = {
    "Smith",    "Jones",  "Taylor",   "Brown",  "Williams", "Wilson",   "Johnson", "Davies",
    "Robinson", "Wright", "Thompson", "Evans",  "Walker",   "White",    "Roberts", "Green",
    "Hall",     "Wood",   "Jackson",  "Clarke", "O'Brien",  "McDonald", "Hughes",  "Edwards"};
const char* const kFirstNames[] = {"John", "Mary", "Peter", "Susan", "David",
                                   "Anne", "",     "Li",    "George"};
const char* const kTitles[] = {"Mr", "Mrs", "Ms", "Dr", "", "Miss"};
const char* const kCompanies[] = {
    "", "", "", "Acme Ltd", "Northern Widgets", "Smith & Sons", "Harbour Freight Co"};
const char* const kStreets[] = {"High St",     "Station Rd", "Church Lane",
                                "Park Avenue", "Mill Road",  "The Green"};
const char* const kTowns[] = {"York", "Leeds", "London", "Bristol", "Bath", "Durham", "Kendal"};

// N is deduced from the array, so a table can grow without a change here. The distribution
// includes both ends, hence N - 1. An entry listed several times is drawn more often: the empty
// company fills three of seven places in kCompanies.
template <size_t N>
QString pick(std::mt19937& rng, const char* const (&list)[N]) {
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

// N records; about 1 in 100 carries "Quill" in its surname or its company name.
void fill(Station& s, int records) {
    // The fixed seed gives the same sequence of draws each time, so timings from separate runs
    // with the same standard library are taken on the same data.
    std::mt19937 rng(20261213);
    Database& db = *s.db;
    db.BeginTrans();
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    for (int i = 1; i <= records; ++i) {
        // Two of the 200 possible rolls plant a "Quill" name, 0 in the surname and 1 in the
        // company, which makes the 1 in 100. Surname and company are picked first and then
        // overwritten.
        const int roll = std::uniform_int_distribution<int>(0, 199)(rng);
        QString surname = pick(rng, kSurnames);
        // About a third of the surnames get a number from 0 to 96, so the sort meets many more
        // distinct keys than the table holds: record 100 may become "Smith3".
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) surname += QString::number(i % 97);
        QString company = pick(rng, kCompanies);
        if (roll == 0) surname = QStringLiteral("Quillfeather");
        if (roll == 1) company = QStringLiteral("Quill & Ink Supplies");
        rs->AddNew();
        rs->SetField(QStringLiteral("Record_Number"), QString::number(i));
        rs->SetField(QStringLiteral("Title"), pick(rng, kTitles));
        rs->SetField(QStringLiteral("First_Name"), pick(rng, kFirstNames));
        rs->SetField(QStringLiteral("Surname"), surname);
        rs->SetField(QStringLiteral("Company_Name"), company);
        // The house number runs from 1 to 300 and then starts again: record 299 gets 300 and
        // record 300 gets 1.
        rs->SetField(QStringLiteral("Address_Line_1"),
                     QStringLiteral("%1 %2").arg(i % 300 + 1).arg(pick(rng, kStreets)));
        rs->SetField(QStringLiteral("Suburb"), pick(rng, kTowns));
        rs->SetField(QStringLiteral("Postcode"),
                     QStringLiteral("YO%1 %2AB").arg(i % 30).arg(i % 9));
        // The first part stays at three digits, 100 to 999, and the second differs for each
        // record: record 31 gets "01131 100031".
        rs->SetField(QStringLiteral("Telephone"),
                     QStringLiteral("01%1 %2").arg(i % 900 + 100).arg(100000 + i));
        rs->Update();
    }
    // The recordset is let go before the commit, so no cursor from the fill outlives its
    // transaction.
    rs.reset();
    db.CommitTrans();
    // The rows were added straight through the recordset, so the header has to be brought into
    // line by hand: label21 takes the number of records and label20 the number after the last one
    // used. Refresh comes first, so that it cannot overwrite the two new values before
    // UpdateRecord stores them.
    s.header.Refresh();
    s.header.label21 = QString::number(records);
    s.header.label20 = QString::number(records + 1);
    s.header.UpdateRecord();
}

// The sqlite3 shell (or psql, for a server) running one statement, its output thrown away.
double shell(const QString& file, const QString& sql) {
    // The time returned covers starting the program as well as running the statement, since the
    // clock starts before p.start and stops after the exit.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    // The location decides the program, so callers must pass SQL in the matching dialect. For
    // sqlite3, -init with the null device keeps a user's own start-up file from changing the run.
    if (Location(file).IsServer())
        p.start(QStringLiteral("psql"), {QStringLiteral("-Atq"), file, QStringLiteral("-c"), sql});
    else
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-init"), QProcess::nullDevice(), file, sql});
    // The limit of -1 means no timeout, however large the database. A program that cannot be
    // started also makes waitForFinished return false, and the benchmark then stops rather than
    // report a time for a query that did not run.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "the sqlite3 shell failed: %s\n",
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    return millisSince(start);
}

// A width table standing in for the window's font: a pixel is 15 twips.
int benchTwips(const QString& text) {
    // Widths are 3, 9 or 7 pixels at 15 twips each: "Hill" is 135 + 45 + 45 + 45 = 270. A fixed
    // table makes line fitting do the same work on any machine, with no font needed.
    int w = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        w += u == u' '                                ? 45
             : (u == u'i' || u == u'l' || u == u'\'') ? 45
             : (u >= u'A' && u <= u'Z')               ? 135
                                                      : 105;
    }
    return w;
}

// Lets Search_Records run with nobody at the screen. The result list is only counted, and -1 is
// returned at once, which is no index into the lines.
struct NoDialogs : FindDialogs {
    void ShowFindrec(FindSession&) override {}
    int ShowSelectRecords(const QStringList& lines) override {
        shown = int(lines.size());
        return -1;
    }
    int shown = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and std::max lifts that, like a zero or negative
    // count, to 1.
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = 3;
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + QStringLiteral("/vantrope-browse-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(base));
        return 1;
    }
    ScriptedUi ui;
    Station s(ui);
    s.settings.networkPath = dir.path() + u'/';
    // The order matters: the file is created, then opened, and only then filled, because fill()
    // works through s.db.
    createDatabaseFile(s, createFormFields({}));
    if (Open_Database(s) != OpenResult::Opened) return 1;
    std::printf("filling %d records ...\n", records);
    const auto fillStart = Clock::now();
    fill(s, records);
    std::printf("  filled in %.0f ms\n", millisSince(fillStart));
    // With VANTROPE_BENCH_SERVER (an empty server database) the timings are taken there,
    // against psql running the same queries.
    const QString server = qEnvironmentVariable("VANTROPE_BENCH_SERVER");
    // The local handles are released before the copy, and copyDatabase takes the local path from
    // networkPath, so that setting may be pointed at the server only afterwards.
    if (!server.isEmpty()) {
        s.records.reset();
        s.db.reset();
        copyDatabase(s.settings.networkPath, server);
        s.settings.networkPath = server;
    }
    Open_Database(s);
    // Read after networkPath has its final value, so the shell is sent to the same database that
    // the station has just opened.
    const QString file = s.DatabaseFile();
    const bool onServer = !server.isEmpty();

    // ---- The list build ----
    const QString listSql =
        onServer
            ? QStringLiteral(
                  "SELECT \"Record_Number\", \"Surname\", \"Title\", \"First_Name\", "
                  "\"Company_Name\", \"Telephone\" FROM \"Records\" ORDER BY lower(\"Surname\" "
                  "COLLATE \"C\") NULLS FIRST, \"Row_Key\"")
            : QStringLiteral(
                  "SELECT Record_Number, Surname, Title, First_Name, Company_Name, Telephone "
                  "FROM Records ORDER BY Surname;");
    // The query runs in a child process, so its processor time is found under RUSAGE_CHILDREN;
    // shell() has waited for the child by the time best() reads the counter.
    const Timing shellList = best(
        runs, [&] { shell(file, listSql); }, RUSAGE_CHILDREN);
    IndexListPage page(s);
    page.measure = benchTwips;
    page.yields = false;
    const Timing build = best(runs, [&] {
        // Put back before each run, so that every build starts from the same state whatever the
        // one before left behind.
        s.listState = ListState::Idle;
        Rebuild_List(page);
    });
    // A build that stopped early would look fast, so the time counts only if there is one line for
    // each record.
    if (page.lines.size() != records) {
        std::fprintf(stderr, "the list holds %lld lines, not %d\n",
                     static_cast<long long>(page.lines.size()), records);
        return 1;
    }
    // Reads the same rows without making lines, to show how much of the build is reading. The
    // reader is created inside the timed function, so its set-up is included, and the count proves
    // that it reached the end.
    const Timing reading = best(runs, [&] {
        ListRowReader reader(s.Records(), listColumns(s, s.Records().Columns()));
        ListRow row;
        long long n = 0;
        while (reader.Next(row)) ++n;
        if (n != records) std::exit(1);
    });

    // ---- A "Containing" find matching about 1 in 100 ----
    const QString findSql =
        onServer
            ? QStringLiteral(
                  "SELECT \"Record_Number\", \"Title\", \"First_Name\", \"Surname\", "
                  "\"Company_Name\", \"Address_Line_1\", \"Address_Line_2\", \"Address_Line_3\", "
                  "\"Suburb\", \"State\", \"Postcode\", \"Telephone\", \"Company_Telephone\", "
                  "\"Mobile_Telephone\" FROM \"Records\" WHERE \"Surname\" ILIKE '%quill%' OR "
                  "\"Company_Name\" ILIKE '%quill%' ORDER BY lower(\"Surname\" COLLATE \"C\") "
                  "NULLS FIRST, \"Row_Key\"")
            : QStringLiteral(
                  "SELECT Record_Number, Title, First_Name, Surname, Company_Name, Address_Line_1, "
                  "Address_Line_2, Address_Line_3, Suburb, State, Postcode, Telephone, "
                  "Company_Telephone, Mobile_Telephone FROM Records WHERE Surname LIKE '%quill%' "
                  "OR Company_Name LIKE '%quill%' ORDER BY Surname;");
    const Timing shellFind = best(
        runs, [&] { shell(file, findSql); }, RUSAGE_CHILDREN);
    NoDialogs dialogs;
    FindSession find(s, dialogs, nullptr);
    find.measure = benchTwips;
    const Timing search = best(runs, [&] {
        // One session serves all the runs, so the flag is cleared before each search.
        find.closed = false;
        Search_Records(find, QStringLiteral("quill"), FindMode::Containing, ResultDisplay::Address);
    });
    // Holds the count from the last run; with 100000 records it should be near 1000.
    const int matches = dialogs.shown;
    const Timing query = best(runs, [&] {
        matchingPositions(s.Records(), findCriteria(QStringLiteral("quill"), FindMode::Containing));
    });

    auto row = [](const char* what, const Timing& t) {
        std::printf("  %-46s %8.1f ms wall %8.1f ms cpu\n", what, t.wall, t.cpu);
    };
    // Divides the program's best time by the shell's, so 300 ms against 120 ms prints 2.50 and
    // lower is better. The goal is only printed: missing it does not change the exit code.
    auto ratio = [](const char* what, const Timing& ours, const Timing& shellSide,
                    const char* goal) {
        std::printf("  %-46s %8.2f wall     %8.2f cpu      %s\n", what, ours.wall / shellSide.wall,
                    ours.cpu / shellSide.cpu, goal);
    };
    std::printf("\n%d records; best of %d runs each\n", records, runs);
    std::printf("index list build\n");
    row("Rebuild_List (fitted lines, no yields)", build);
    row("  of which reading the rows", reading);
    row(onServer ? "psql: same columns, same order"
                 : "sqlite3 shell: same columns, ORDER BY Surname",
        shellList);
    ratio("ratio build / shell", build, shellList, "(goal <= 3)");
    std::printf("Containing find of \"quill\", %d matches\n", matches);
    row("Search_Records (result lines built)", search);
    row("  of which the matching query", query);
    row(onServer ? "psql: same columns, ILIKE, same order"
                 : "sqlite3 shell: same columns, LIKE, ORDER BY",
        shellFind);
    ratio("ratio find / shell", search, shellFind, "(goal <= 3; and <= 150 ms)");
    return 0;
}
