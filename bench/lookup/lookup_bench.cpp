// Times the address look-up on a large database: the look-up itself, a round trip to the
// running window's look-up service, and `vantrope lookup` both through the service and
// with --dir, against the start-up cost of the same program. See run.sh.
//
//   lookup_bench VANTROPE [--records N] [--runs N] [--harness]
//   lookup_bench --serve DIR      a bare look-up service over DIR (stand-in for the window)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "output/lookup.h"
#include "output/lookup_service.h"
#include "platform/engine.h"
#include "platform/prefix_query.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace vt;

namespace {

// Names are joined from these 24 syllables at random. Two give 576 combinations and three give
// 13824, so in a large database many surnames share their first five letters, which tenMatchPrefix
// relies on to find a prefix with about ten records.
const char* const kSyllables[] = {"an",   "ber", "cal",  "dor", "el",  "fen", "gar", "hal",
                                  "in",   "jor", "kel",  "lin", "mor", "nor", "ol",  "pen",
                                  "quin", "ros", "sten", "tor", "ul",  "ven", "wes", "yar"};
const char* const kTowns[] = {"Guildford", "Leeds", "York", "Bath", "Derby", "Ely", "Wells"};
// The last entry is empty, so about one record in five is stored without a State.
const char* const kCounties[] = {"Surrey", "West Yorkshire", "Somerset", "Derbyshire", ""};
const char* const kCompanyWords[] = {"Holdings", "Ltd", "& Sons", "Trading", "Services"};

// Takes its list by value, so sorting leaves the caller's samples in the order they were measured.
// With an even count it averages the middle two: {1, 3, 4, 10} gives (3 + 4) / 2 = 3.5. An empty
// list gives 0, which is what main prints when the server log holds no timing lines.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The guard matters because s[0] is out of range on an empty string.
QString capitalised(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

// Surnames of two or three syllables, a company for one record in four, and one surname
// in a hundred that begins outside ASCII.
// Counts, per five-letter prefix, the records whose surname or company begins with it.
std::map<QString, int> fill(const QString& dir, int records) {
    std::map<QString, int> counts;
    ScriptedUi ui;
    Station s(ui);
    s.settings.networkPath = dir + u'/';
    createDatabaseFile(s, createFormFields({}));
    // Drops whatever connection the station holds after creating the file, so that the rows below
    // go through the one connection opened here.
    s.db.reset();
    auto db = Database::Open(dir + QStringLiteral("/VANTROPE.MDB"));
    // The fixed seed makes repeated runs of one build produce the same rows for the same record
    // count, so their timings can be compared. Adding, removing or reordering a draw changes the
    // rows that follow it.
    std::mt19937 rng(42);
    // The list is taken by reference so that it stays an array: std::size would not compile on a
    // decayed pointer.
    auto pick = [&](const auto& list) { return QString::fromUtf8(list[rng() % std::size(list)]); };
    auto word = [&] {
        QString w = pick(kSyllables) + pick(kSyllables);
        if (rng() % 2) w += pick(kSyllables);
        return capitalised(w);
    };
    // All rows go into one transaction. Otherwise the fill would pay for a commit per record,
    // 100000 of them at the default size.
    db->BeginTrans();
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    for (int n = 1; n <= records; ++n) {
        rs->AddNew();
        rs->SetField(QStringLiteral("Record_Number"), QString::number(n));
        rs->SetField(QStringLiteral("Title"),
                     rng() % 2 ? QStringLiteral("Mr") : QStringLiteral("Ms"));
        rs->SetField(QStringLiteral("First_Name"), word());
        QString surname = word();
        // Lower-casing the rest keeps the accented letter as the only capital: "Anber" becomes
        // "Éanber". These are the rows that the look-up text beginning with é in main is meant to
        // meet.
        if (rng() % 100 == 0) surname = QStringLiteral("\u00c9") + surname.toLower();
        rs->SetField(QStringLiteral("Surname"), surname);
        rs->SetField(QStringLiteral("Address_Line_1"),
                     QStringLiteral("%1 High Street").arg(rng() % 200 + 1));
        rs->SetField(QStringLiteral("Suburb"), pick(kTowns));
        rs->SetField(QStringLiteral("State"), pick(kCounties));
        rs->SetField(QStringLiteral("Postcode"), QStringLiteral("AB%1 2CD").arg(rng() % 90 + 10));
        rs->SetField(QStringLiteral("Country"), QStringLiteral("United Kingdom"));
        rs->SetField(QStringLiteral("Locked_Flag"), QString());
        QString company;
        if (rng() % 4 == 0) {
            company = word() + u' ' + pick(kCompanyWords);
            rs->SetField(QStringLiteral("Company_Name"), company);
        }
        rs->Update();
        // Prefixes are counted in lower case, so that names differing only in case fall under one
        // key. "Berdor" and "Berdoryar" both count for "berdo".
        const QString a = surname.left(5).toLower(), b = company.left(5).toLower();
        if (a.size() == 5) ++counts[a];
        // A record whose surname and company share a prefix matches once, so it is counted once.
        // Names shorter than five characters, and the empty company of a record without one, add
        // nothing.
        if (b.size() == 5 && b != a) ++counts[b];
    }
    db->CommitTrans();
    db->BeginTrans();
    auto header = db->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
    header->MoveFirst();
    // The rows were added directly, without allocating numbers through the store, so the Header
    // row has to be brought into line by hand. After 100000 records the count is 100000 and the
    // next number 100001.
    header->Edit();
    header->SetField(QStringLiteral("Record_Count"), QString::number(records));
    header->SetField(QStringLiteral("Next_Record_Number"), QString::number(records + 1));
    header->Update();
    db->CommitTrans();
    return counts;
}

// A five-letter prefix of a surname or company that about ten records begin with.
QString tenMatchPrefix(const std::map<QString, int>& counts) {
    QString best;
    int bestDistance = 1 << 30;
    // The strict comparison keeps the first of equally distant prefixes in map order: with counts
    // of 8 and 12 the one that sorts first wins. An exact ten has distance 0 and cannot be
    // displaced. An empty map leaves the result empty.
    for (const auto& [p, n] : counts)
        if (std::abs(n - 10) < bestDistance) {
            best = p;
            bestDistance = std::abs(n - 10);
        }
    return best;
}

// Runs in a child process that main starts from its own executable. The station and the service
// are locals that must outlive the event loop, because requests are answered while exec is
// running. A database that does not open, or a service that does not start, ends the child with 1,
// which waitForService notices as a stopped process.
int serve(const QString& dir) {
    ScriptedUi ui;
    Station station(ui);
    station.settings.networkPath = dir + u'/';
    if (Open_Database(station) != OpenResult::Opened) return 1;
    LookupService service(station);
    if (!service.start()) {
        std::fprintf(stderr, "lookup_bench: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    return QCoreApplication::exec();
}

// The result of one program run: wall time, exit code and standard output. A status of -1 marks a
// run that crashed, and is also the default, so an unfilled Run does not pass for a success.
struct Run {
    double ms = 0;
    int status = -1;
    QByteArray out;
};

// The clock starts before the process does, so the time includes creating the process and loading
// the program, the cost main later subtracts by means of the start-only runs. Output is collected
// by QProcess during the wait and read after the time has been taken.
Run runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    p.waitForFinished(60000);
    Run r;
    r.ms = double(clock.nsecsElapsed()) / 1e6;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

// A socket file alone does not prove that somebody answers on it, so a real look-up must also come
// back Ok. Polls every 100 ms and gives up early once the server process has stopped, which spares
// the full wait when the program exits at once.
bool waitForService(const QString& socket, QProcess& server, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && server.state() != QProcess::NotRunning) {
        if (QFile::exists(socket) &&
            lookupViaService(QStringLiteral("~"), socket, 2000).status == LookupAnswer::Status::Ok)
            return true;
        QThread::msleep(100);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Must come before the ordinary argument handling, which would otherwise take "--serve" for
    // the path of the program to measure.
    if (args.size() == 3 && args[1] == QLatin1String("--serve")) return serve(args[2]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lookup_bench VANTROPE [--records N] [--runs N] [--harness]\n");
        return 2;
    }
    const QString vantrope = QFileInfo(args[1]).absoluteFilePath();
    int records = 100000, runs = 30;
    bool harness = false;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--records") && i + 1 < args.size())
            records = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--harness"))
            harness = true;
    }

    // The whole tree is removed when root goes out of scope. server is declared later and so
    // destroyed first, which ends a server that is still running before its files disappear.
    QTemporaryDir root(qEnvironmentVariable("BENCH_DIR", QDir::tempPath()) +
                       QStringLiteral("/lookup-bench-XXXXXX"));
    const QString dir = root.filePath(QStringLiteral("db"));
    const QString config = root.filePath(QStringLiteral("config"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    // Stays empty, so a program given it as runtime directory finds no socket there. That is how
    // the start-up cost is measured without a look-up.
    const QString noRuntime = root.filePath(QStringLiteral("run-empty"));
    for (const QString& d : {dir, config, runtime, noRuntime}) QDir().mkpath(d);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(noRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // The block closes the file, and so flushes it, before a child process reads the settings.
        QFile ini(config + QStringLiteral("/Vantrope.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[Options]\nNetworkPath32=" + dir + "\n").toUtf8());
    }

    QElapsedTimer clock;
    clock.start();
    const auto counts = fill(dir, records);
    std::printf("filled %d records in %.1f s\n", records, double(clock.elapsed()) / 1000);
    const QString prefix = tenMatchPrefix(counts);

    // The look-up alone, in this process.
    ScriptedUi ui;
    Station station(ui);
    station.settings.networkPath = dir + u'/';
    Open_Database(station);
    // The reference reply. The answers over the service and from the command line are compared
    // with this text byte for byte once decoded, so it must be taken from the same database before
    // any timing.
    const QString expected = lookupItemText(station, prefix);
    std::printf("prefix \"%s\": %s matches\n", qPrintable(prefix),
                qPrintable(expected.section(QChar(kRecordSeparator), 0, 0)));
    for (const QString& line :
         prefixQueryPlan(*station.db, QStringLiteral("Records"),
                         {QStringLiteral("Surname"), QStringLiteral("Company_Name")}, prefix))
        std::printf("  plan: %s\n", qPrintable(line));
    // Times n separate look-ups and returns their median in milliseconds, so one slow first call
    // does not distort the figure. The slower kinds of text get fewer repetitions: 200, 50 and 3.
    auto timeLookup = [&](const QString& text, int n) {
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            Dde_Lookup(station, text);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(ms);
    };
    const double direct = timeLookup(prefix, 200);
    const double nonAscii = timeLookup(QStringLiteral("\u00e9") + prefix.left(2), 50);
    const double everything = timeLookup(QString(), 3);

    // The service: the window when it offers one, otherwise the stand-in.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both server and client programs get this environment: the settings file written above and a
    // private runtime directory, so neither the user's own configuration nor a window already
    // running takes part.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTROPE_SPLASH_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("VANTROPE_LOOKUP_TIMING"), QStringLiteral("1"));
    const QString socket = runtime + QStringLiteral("/Vantrope-System");
    const QString serverLog = root.filePath(QStringLiteral("server.log"));
    QProcess server;
    server.setProcessEnvironment(env);
    server.setStandardErrorFile(serverLog);
    server.setStandardOutputFile(QProcess::nullDevice());
    QString serverKind = QStringLiteral("window (vantrope)");
    // One QProcess serves both attempts. It has to be killed and waited for before the second
    // start, since QProcess refuses to start while a process is running. Setting harness then
    // leads into the block below.
    if (!harness) {
        server.start(vantrope, {});
        if (!waitForService(socket, server, 30000)) {
            std::printf("the window offers no look-up service (yet): using the stand-in\n");
            server.kill();
            server.waitForFinished();
            harness = true;
        }
    }
    if (harness) {
        serverKind = QStringLiteral("stand-in (lookup_bench --serve)");
        server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), dir});
        if (!waitForService(socket, server, 30000)) {
            std::fprintf(stderr, "lookup_bench: the stand-in service did not start\n");
            return 1;
        }
    }
    std::printf("service: %s\n", qPrintable(serverKind));

    // Warm-up, also past the window's first list build, which serves requests between rows.
    QThread::msleep(2000);
    for (int i = 0; i < 20; ++i) lookupViaService(prefix, socket, 10000);
    // Discards the timings written during the warm-up, so that the medians below cover the
    // measured requests.
    QFile::resize(serverLog, 0);

    std::vector<double> client;
    bool same = true;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        const LookupAnswer a = lookupViaService(prefix, socket, 10000);
        client.push_back(double(t.nsecsElapsed()) / 1e6);
        same = same && a.status == LookupAnswer::Status::Ok && a.text == expected;
    }

    std::vector<double> viaService, viaDir, startOnly;
    QProcessEnvironment none = env;
    none.insert(QStringLiteral("XDG_RUNTIME_DIR"), noRuntime);
    // The three kinds of run alternate within one round, so a change in the machine's load during
    // the benchmark touches all three medians alike. The start-only run is not compared with the
    // expected reply, as it has no service to get one from.
    for (int i = 0; i < runs; ++i) {
        Run r = runProgram(vantrope, {QStringLiteral("lookup"), prefix}, env);
        viaService.push_back(r.ms);
        same = same && r.status == 0 && QString::fromUtf8(r.out) == expected;
        r = runProgram(vantrope, {QStringLiteral("lookup"), QStringLiteral("--dir"), dir, prefix},
                       env);
        viaDir.push_back(r.ms);
        same = same && r.status == 0 && QString::fromUtf8(r.out) == expected;
        r = runProgram(vantrope, {QStringLiteral("lookup"), prefix},
                       none);  // starts, finds no service
        startOnly.push_back(r.ms);
    }
    // Asks the server to end, allows it five seconds and then forces it, so that it is told to
    // stop before its log is read.
    server.terminate();
    server.waitForFinished(5000);
    if (server.state() != QProcess::NotRunning) server.kill();

    std::vector<double> executeMs, requestMs;
    QFile log(serverLog);
    log.open(QIODevice::ReadOnly);
    static const QRegularExpression line(
        QStringLiteral("lookup-service: (execute|request) (\\d+) us"));
    // Collects the microsecond figures from the log as milliseconds: "lookup-service: execute 450
    // us" adds 0.45 to executeMs. Lines of other kinds do not match and are passed over.
    for (auto it = line.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();) {
        const auto m = it.next();
        (m.captured(1) == QLatin1String("execute") ? executeMs : requestMs)
            .push_back(m.captured(2).toDouble() / 1000);
    }

    // This is the sum of two medians, not the median of per-request sums. With 0.4 and 0.1 ms it
    // is 0.5 ms, printed as 2.5 rounded to whole percent of the 20 ms goal.
    const double work = median(executeMs) + median(requestMs);
    std::printf("\nmedians over %d records (ms):\n", records);
    std::printf("  Dde_Lookup in process, prefix               %8.3f\n", direct);
    std::printf("  Dde_Lookup, text beginning outside ASCII    %8.3f\n", nonAscii);
    std::printf("  Dde_Lookup, empty text (every record)       %8.1f\n", everything);
    std::printf(
        "  service's own work: execute + request       %8.3f  (%.3f + %.3f; goal < 20, %.0f%% of "
        "it)\n",
        work, median(executeMs), median(requestMs), 100 * work / 20);
    std::printf("  client round trip in process                %8.3f\n", median(client));
    std::printf("  vantrope lookup via the service             %8.1f\n", median(viaService));
    std::printf("  vantrope lookup --dir                       %8.1f\n", median(viaDir));
    std::printf("  vantrope lookup, start-up only (no service) %8.1f\n", median(startOnly));
    std::printf("  via service minus start-up                  %8.1f  (ratio %.2f)\n",
                median(viaService) - median(startOnly), median(viaService) / median(startOnly));
    std::printf("  --dir minus start-up                        %8.1f  (ratio %.2f)\n",
                median(viaDir) - median(startOnly), median(viaDir) / median(startOnly));
    std::printf("replies identical on every path: %s\n", same ? "yes" : "NO");
    // The exit status reflects whether the replies agreed. Slow timings do not make the run fail.
    return same ? 0 : 1;
}
