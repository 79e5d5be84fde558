// Opens a database of 100,000 generated records as the window does, times the first
// record shown, then walks the whole dynaset reading every column. The same walk is
// timed for the sqlite3 shell (SELECT * ... ORDER BY Surname COLLATE NOCASE) on the same
// file in the same run, and the ratio printed. When the VANTROPE environment variable names
// the program, `vantrope records` is timed too, as a whole process against the shell.
// When VANTROPE_BENCH_SERVER names an empty server database (postgresql://...), the file is
// copied there and the walk is timed on the server against psql running the same query.
//
//   walk_bench [records] [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/engine.h"
#include "platform/ui.h"
#include "records/edit_buffer.h"
#include "store/copy_database.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace vt;

namespace {

// Creates the database in folder and fills it through the station's own connection. The seed is
// fixed, so the same count gives the same table on each run of a build.
void generate(const QString& folder, int count) {
    ScriptedUi ui;
    Station s(ui);
    s.settings.networkPath = folder;
    createDatabaseFile(s, createFormFields({}));
    auto rs = s.db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    std::mt19937 rng(7);
    // The lower-case names matter for the sort: by plain bytes "jones1" would come after
    // "Walker1", while the order by surname ignores case. With 5000 number endings there are
    // 50,000 surnames, so 100,000 records have about two to each.
    const char* names[] = {"Smith",    "jones", "Brown",  "O'Neil",  "Taylor",
                           "williams", "Evans", "Thomas", "Roberts", "Walker"};
    s.db->BeginTrans();
    for (int i = 1; i <= count; ++i) {
        rs->AddNew();
        rs->SetField(QStringLiteral("Record_Number"), QString::number(i));
        rs->SetField(QStringLiteral("Title"), QStringLiteral("Mr"));
        rs->SetField(QStringLiteral("First_Name"), QStringLiteral("Name%1").arg(rng() % 1000));
        rs->SetField(QStringLiteral("Surname"),
                     QString::fromUtf8(names[rng() % 10]) + QString::number(rng() % 5000));
        rs->SetField(QStringLiteral("Address_Line_1"),
                     QStringLiteral("%1 High Street").arg(rng() % 300));
        rs->SetField(QStringLiteral("Suburb"), QStringLiteral("Town%1").arg(rng() % 100));
        rs->SetField(QStringLiteral("Postcode"), QStringLiteral("AB%1 2CD").arg(rng() % 99));
        rs->SetField(QStringLiteral("Telephone"), QStringLiteral("0113 %1").arg(rng() % 1000000));
        rs->SetField(QStringLiteral("Company_Name"),
                     QStringLiteral("Company %1 Ltd").arg(rng() % 20000));
        rs->SetField(QStringLiteral("Comments"), QStringLiteral("Met at the fair."));
        rs->SetField(QStringLiteral("Locked_Flag"), QString());
        rs->Update();
    }
    s.db->CommitTrans();
    auto h = s.db->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
    // The loop gave out the numbers itself, so the Header row is set to match: 100,000 records
    // make the next number 100,001.
    h->MoveFirst();
    h->Edit();
    h->SetField(QStringLiteral("Record_Count"), QString::number(count));
    h->SetField(QStringLiteral("Next_Record_Number"), QString::number(count + 1));
    h->Update();
}

// Needs at least one value. An even count gives the upper of the two middle values: 1, 2, 3, 4
// gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    std::printf("generating %d records...\n", count);
    generate(folder, count);
    const QString server = qEnvironmentVariable("VANTROPE_BENCH_SERVER");
    // The records are generated in the file first in either case, so the server is measured on the
    // same rows as the file would be.
    if (!server.isEmpty()) {
        std::printf("copying them to the server...\n");
        copyDatabase(folder, server);
    }
    const QString location = server.isEmpty() ? folder : server;

    const QString program = qEnvironmentVariable("VANTROPE");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A settings folder inside the temporary one keeps the user's own settings out of the timed
    // program.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("config"));
    std::vector<double> shown, walk, shell, command;
    for (int r = 0; r < rounds; ++r) {
        // A new station each round, so each round pays for opening the database again.
        ScriptedUi ui;
        Station s(ui);
        s.settings.networkPath = location;
        QElapsedTimer t;
        t.start();
        Open_Database(s);
        Display_Record(s);
        shown.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        Recordset& rs = *s.records;
        const QStringList cols = rs.Columns();
        // Adding up the lengths makes use of each value read, and a total of 0 shows below that
        // the walk read nothing.
        long long chars = 0;
        // Lives to the end of the round, so it's still in place while the shell and the program
        // below run.
        ReadScope batch(*s.db);
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            for (const QString& c : cols) chars += rs.Text(c).size();
        walk.push_back(double(t.nsecsElapsed()) / 1e6);

        // The time takes in the start of the process, while its output is thrown away unprinted.
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        // Both queries sort alike. SQLite's NOCASE folds ASCII letters only and puts nulls first;
        // PostgreSQL needs lower() under the "C" collation and NULLS FIRST for the same, and
        // Row_Key settles equal surnames.
        if (server.isEmpty())
            p.start(QStringLiteral("sqlite3"),
                    {folder + QStringLiteral("VANTROPE.MDB"),
                     QStringLiteral("SELECT * FROM Records ORDER BY Surname COLLATE NOCASE;")});
        else
            p.start(QStringLiteral("psql"),
                    {QStringLiteral("-Atq"), server, QStringLiteral("-c"),
                     QStringLiteral("SELECT * FROM \"Records\" ORDER BY lower(\"Surname\" COLLATE "
                                    "\"C\") NULLS FIRST, \"Row_Key\"")});
        // With -1 there is no time limit, so a large table isn't cut off at QProcess's default of
        // 30 seconds.
        p.waitForFinished(-1);
        shell.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!program.isEmpty()) {
            QProcess v;
            v.setProcessEnvironment(env);
            v.setStandardOutputFile(QProcess::nullDevice());
            t.restart();
            // Gets the same location as the walk, so folder and server are both covered by one
            // call.
            v.start(program, {QStringLiteral("records"), QStringLiteral("--dir"), location});
            v.waitForFinished(-1);
            command.push_back(double(t.nsecsElapsed()) / 1e6);
            if (v.exitStatus() != QProcess::NormalExit || v.exitCode() != 0)
                std::printf("vantrope records failed\n");
        }
        if (chars == 0) std::printf("nothing read?\n");
    }
    std::printf("records                          %d\n", count);
    std::printf("open to first record shown       %.1f ms (goal <= 50 ms)\n", median(shown));
    std::printf("dynaset walk, every column       %.1f ms\n", median(walk));
    std::printf("%s SELECT * ORDER BY  %.1f ms\n",
                server.isEmpty() ? "sqlite3 shell" : "psql         ", median(shell));
    std::printf("ratio walk / shell               %.2f (goal <= 3)\n",
                median(walk) / median(shell));
    // Filled only when VANTROPE names a program; median must not be given an empty list.
    if (!command.empty()) {
        std::printf("vantrope records (process)       %.1f ms\n", median(command));
        std::printf("ratio vantrope records / shell   %.2f (goal <= 1.5)\n",
                    median(command) / median(shell));
    }
    return 0;
}
