// Times the Enhance Data run over a large database of messy records against a baseline:
// the sqlite3 shell applying the same row updates, in the same commit batches, to a copy of
// the same file. Also times the field rules alone. See run.sh.

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "enhance/enhance_run.h"
#include "platform/engine.h"
#include "records/edit_buffer.h"
#include "store/create_database.h"
#include "store/open_database.h"
#include "store/station.h"

using namespace vt;

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, which a change of the system time does not move.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time (user + system) of this process or of its finished children: unlike the
// wall clock it does not count time spent waiting for the disk or for other programs.
double cpuSeconds(int who) {
    // Both totals only ever grow, so callers read them before and after a piece of work and
    // subtract. A child is counted once it has ended and been waited for. 1 s and 250000 us come
    // out as 1.25.
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The tables mix upper case, lower case, short forms and empty entries, so the rules meet text
// that needs changing as well as text that is absent.
const char* const kTitles[] = {"MR", "mrs", "Ms", "DR", "miss", "", "REV", "mr"};
const char* const kFirstNames[] = {"JOHN", "mary-ann", "PETER", "sue",    "JOHN-PAUL",
                                   "anne", "GEORGE",   "li",    "ROBERT", ""};
const char* const kSurnames[] = {"O'BRIEN", "SMITH", "mcdonald", "brown", "JONES-WILLIAMS",
                                 "taylor",  "WHITE", "d'arcy",   "HALL",  "macleod"};
const char* const kInitials[] = {"jp", "A", "m.r.", "", "ab"};
// Each entry needs its %1, because generate() puts a number into whichever one is drawn, and
// QString::arg warns when there is no marker to replace.
const char* const kLineOnes[] = {"%1 HIGH ST",    "po box %1",           "%1 station rd",
                                 "%1 KINGS CRES", "flat 2, %1 rose tce", "GPO BOX %1",
                                 "%1 the avenue", "%1 PARK DR"};
const char* const kLineTwos[] = {"", "the old mill", "", "UNIT 4", ""};
const char* const kSuburbs[] = {"ballarat nth",  "LONDON",     "nth melbourne, vic", "york",
                                "MELBOURNE NTH", "st. albans", "adelaide sa",        ""};
const char* const kPostcodes[] = {"sw1a 1aa", "m1 1aa", "3000", "b33 8th", "", "yo1 7hh"};
const char* const kStates[] = {"kent", "", "vic", "", "north yorkshire"};
const char* const kCountries[] = {"england", "uk", "", "GB", "australia", "great britain"};
const char* const kCompanies[] = {"SMITH & SONS", "AB & CO", "joe's cafe", "", "", "ACME (UK) LTD"};

// The upper bound is N - 1 because the distribution includes both ends. Repeating an entry in a
// table, as with the empty ones, makes it come up more often.
template <size_t N>
QString pick(std::mt19937& rng, const char* const (&list)[N]) {
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

// Keeps what the field rules take apart from the rest of the row: only `values` is passed to
// enhanceValues, while the other three are simply stored in the record.
struct Generated {
    EnhanceValues values;
    QString telephone, comments, lockedFlag;
};

// The values depend only on the state of `rng` and the order of the draws, so adding or moving a
// draw changes all the data that follows. addressLine3 is left empty.
Generated generate(std::mt19937& rng) {
    Generated g;
    EnhanceValues& v = g.values;
    const QString number = QString::number(std::uniform_int_distribution<int>(1, 999)(rng));
    v.title = pick(rng, kTitles);
    v.firstName = pick(rng, kFirstNames);
    v.surname = pick(rng, kSurnames);
    v.initials = pick(rng, kInitials);
    v.addressLine1 = pick(rng, kLineOnes).arg(number);
    v.addressLine2 = pick(rng, kLineTwos);
    v.suburb = pick(rng, kSuburbs);
    v.postcode = pick(rng, kPostcodes);
    v.state = pick(rng, kStates);
    v.country = pick(rng, kCountries);
    v.companyName = pick(rng, kCompanies);
    g.telephone = QStringLiteral("01%1 %2")
                      .arg(std::uniform_int_distribution<int>(100, 999)(rng))
                      .arg(std::uniform_int_distribution<int>(100000, 999999)(rng));
    // One record in ten gets a comment and, by a separate draw, one in a hundred a lock. The
    // lock's "BOB" differs from the "BENCH" tag that main gives the station, so it stands for
    // somebody else's.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)
        g.comments = QStringLiteral("Met at the trade fair; prefers letters to calls.");
    if (std::uniform_int_distribution<int>(0, 99)(rng) == 0) g.lockedFlag = QStringLiteral("BOB");
    return g;
}

// Sets the twelve columns that the baseline's UPDATE also writes. The caller must have a row open
// for writing, here by AddNew, and must call Update afterwards.
void setValues(Recordset& rs, const EnhanceValues& v) {
    rs.SetField(QStringLiteral("Title"), v.title);
    rs.SetField(QStringLiteral("First_Name"), v.firstName);
    rs.SetField(QStringLiteral("Surname"), v.surname);
    rs.SetField(QStringLiteral("Initials"), v.initials);
    rs.SetField(QStringLiteral("Address_Line_1"), v.addressLine1);
    rs.SetField(QStringLiteral("Address_Line_2"), v.addressLine2);
    rs.SetField(QStringLiteral("Address_Line_3"), v.addressLine3);
    rs.SetField(QStringLiteral("Suburb"), v.suburb);
    rs.SetField(QStringLiteral("Postcode"), v.postcode);
    rs.SetField(QStringLiteral("State"), v.state);
    rs.SetField(QStringLiteral("Country"), v.country);
    rs.SetField(QStringLiteral("Company_Name"), v.companyName);
}

// Makes an SQL literal by doubling each quote inside it: O'BRIEN becomes 'O''BRIEN'. Without that,
// such a name would end the literal early and break the statement. The replacement is done on a
// copy because QString::replace changes the string in place.
QString sqlText(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', QLatin1String("''")) + u'\'';
}

// The baseline's statements: for every row the run will rewrite, one UPDATE of the same
// twelve columns to the values the rules give, by the row's key; BEGIN / COMMIT placed where
// the run commits (after every 51 rows visited in cursor order, locked rows counted).
QByteArray baselineScript(Station& s, long long& updates, long long& commits) {
    // With synchronous at FULL, sqlite3 waits for the disk at each COMMIT, so the number of
    // batches weighs on the baseline's time. BEGIN IMMEDIATE takes the write lock at the start of
    // a batch instead of at its first UPDATE.
    QString out = QStringLiteral(
        "PRAGMA journal_mode = DELETE;\nPRAGMA synchronous = FULL;\nBEGIN IMMEDIATE;\n");
    Recordset& rs = s.Records();
    long long pending = 0;
    bool first = true;
    updates = 0;
    // Starts at 1 for the COMMIT written after the loop. That one is counted even when the last
    // row has just closed a batch and nothing is left to commit.
    commits = 1;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        // The first row is not counted here; it adds to the batch only if it is rewritten, through
        // the `pending = 1` below. If the threshold were 2, the first commit would follow row 3,
        // or row 4 when row 1 is locked. Later batches count each row, locked or not.
        if (!first) ++pending;
        // A flag that holds only spaces counts as unlocked. A locked row gets no UPDATE, yet it
        // still moves the batch count on.
        const bool locked = !rs.Text(QStringLiteral("Locked_Flag")).trimmed().isEmpty();
        if (!locked) {
            // The stored text is trimmed before it goes to the rules, so a column holding only
            // spaces reaches them as empty.
            EnhanceValues in;
            in.title = rs.Text(QStringLiteral("Title")).trimmed();
            in.firstName = rs.Text(QStringLiteral("First_Name")).trimmed();
            in.surname = rs.Text(QStringLiteral("Surname")).trimmed();
            in.initials = rs.Text(QStringLiteral("Initials")).trimmed();
            in.addressLine1 = rs.Text(QStringLiteral("Address_Line_1")).trimmed();
            in.addressLine2 = rs.Text(QStringLiteral("Address_Line_2")).trimmed();
            in.addressLine3 = rs.Text(QStringLiteral("Address_Line_3")).trimmed();
            in.suburb = rs.Text(QStringLiteral("Suburb")).trimmed();
            in.postcode = rs.Text(QStringLiteral("Postcode")).trimmed();
            in.state = rs.Text(QStringLiteral("State")).trimmed();
            in.country = rs.Text(QStringLiteral("Country")).trimmed();
            in.companyName = rs.Text(QStringLiteral("Company_Name")).trimmed();
            // The UPDATE is written whether or not the rules changed anything. Each piece is
            // filled by one arg() call with several arguments, which replaces the markers in a
            // single pass; chained calls would treat a "%1" inside a value as another marker.
            const EnhanceValues v = enhanceValues(in);
            // Rows were stored in number order into a fresh table, so the key is the number.
            out +=
                QStringLiteral(
                    "UPDATE Records SET Title = %1, First_Name = %2, Surname = %3, Initials = %4, "
                    "Address_Line_1 = %5, Address_Line_2 = %6, Address_Line_3 = %7, Suburb = %8, "
                    "Postcode = %9, ")
                    .arg(sqlText(v.title), sqlText(v.firstName), sqlText(v.surname),
                         sqlText(v.initials), sqlText(v.addressLine1), sqlText(v.addressLine2),
                         sqlText(v.addressLine3), sqlText(v.suburb), sqlText(v.postcode)) +
                QStringLiteral("State = %1, Country = %2, Company_Name = %3 WHERE Row_Key = %4;\n")
                    .arg(sqlText(v.state), sqlText(v.country), sqlText(v.companyName),
                         rs.Text(QStringLiteral("Record_Number")));
            ++updates;
            if (first) pending = 1;
        }
        first = false;
        // The test comes after the row's UPDATE has been added, so the row that passes the
        // threshold belongs to the batch being closed. A new transaction is opened at once, which
        // keeps the final COMMIT valid in every case.
        if (pending > kEnhanceBatchThreshold) {
            out += QStringLiteral("COMMIT;\nBEGIN IMMEDIATE;\n");
            ++commits;
            pending = 0;
        }
    }
    out += QStringLiteral("COMMIT;\n");
    return out.toUtf8();
}

// Every column of every record, in number order, as one text.
QString contents(const QString& file) {
    auto db = Database::Open(file);
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Records ORDER BY Record_Number"));
    QString out;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        for (const QString& c : rs->Columns())
            out += rs->Field(c).value_or(QStringLiteral("<null>")) + u'\t';
        out += u'\n';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    // toLongLong gives 0 for text that is not a number, so a mistyped count ends here too. Later
    // divisions by the number of records rely on it being above zero.
    if (records <= 0) {
        std::fprintf(stderr, "usage: enhance_bench [RECORDS]\n");
        return 2;
    }
    const QString parent = qEnvironmentVariable("BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(parent + QStringLiteral("/vantrope-enhance-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(parent));
        return 1;
    }
    // Ends in a slash because the file names below are appended to it directly.
    const QString folder = dir.path() + u'/';
    std::printf("Enhance Data benchmark: %lld records in %s\n", records, qPrintable(folder));

    // The database, filled in one transaction.
    ScriptedUi ui;
    Station s(ui);
    s.settings.networkPath = folder;
    // The command further down is given the same tag through --user, so both treat the "BOB" rows
    // alike.
    s.userLockTag = QStringLiteral("BENCH");
    createDatabaseFile(s, createFormFields({}));
    std::mt19937 rng(20240601);
    // Keeps a copy of the generated values in memory, so that the rules can later be timed without
    // touching the database.
    std::vector<EnhanceValues> inputs;
    inputs.reserve(size_t(records));
    long long locked = 0;
    {
        const auto start = Clock::now();
        Database& db = *s.db;
        db.BeginTrans();
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Records"));
        for (long long n = 1; n <= records; ++n) {
            const Generated g = generate(rng);
            rs->AddNew();
            rs->SetField(QStringLiteral("Record_Number"), QString::number(n));
            setValues(*rs, g.values);
            rs->SetField(QStringLiteral("Telephone"), g.telephone);
            // Comments and the lock flag are set only when there is something to store; otherwise
            // the new row keeps whatever AddNew gives those columns.
            if (!g.comments.isEmpty()) rs->SetField(QStringLiteral("Comments"), g.comments);
            if (!g.lockedFlag.isEmpty()) {
                rs->SetField(QStringLiteral("Locked_Flag"), g.lockedFlag);
                ++locked;
            }
            rs->Update();
            inputs.push_back(g.values);
        }
        // The header is brought into line in the same transaction as the rows, so the stored count
        // and next number cannot disagree with the records: 100000 rows give 100000 and 100001.
        auto header = db.OpenRecordset(QStringLiteral("SELECT * FROM Header"));
        header->MoveFirst();
        header->Edit();
        header->SetField(QStringLiteral("Record_Count"), QString::number(records));
        header->SetField(QStringLiteral("Next_Record_Number"), QString::number(records + 1));
        header->Update();
        db.CommitTrans();
        std::printf("  generated in %.2f s (%lld carry another station's lock)\n",
                    secondsSince(start), locked);
    }
    // Both handles are released before the file is copied, so that the copy is made from a
    // database nobody is writing to.
    s.records.reset();
    s.db.reset();

    const QString runFile = folder + QStringLiteral("VANTROPE.MDB");
    const QString baseFile = folder + QStringLiteral("BASELINE.MDB");
    // The copies are made before anything is enhanced, so the run, the baseline and the command
    // all start from identical records.
    if (!QFile::copy(runFile, baseFile)) {
        std::fprintf(stderr, "cannot copy the database\n");
        return 1;
    }

    // The command line's copy: `vantrope enhance` is timed as a whole process when the
    // VANTROPE environment variable names the program.
    const QString program = qEnvironmentVariable("VANTROPE");
    const QString commandFolder = folder + QStringLiteral("command/");
    const QString commandFile = commandFolder + QStringLiteral("VANTROPE.MDB");
    if (!program.isEmpty() &&
        (!QDir().mkpath(commandFolder) || !QFile::copy(runFile, commandFile))) {
        std::fprintf(stderr, "cannot copy the database for the command\n");
        return 1;
    }

    // The run's station, opened as at start-up.
    if (Open_Database(s) != OpenResult::Opened) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    Display_Record(s);

    long long updates = 0, commits = 0;
    // Must come before Enhance_Data, because it reads the records as they were generated and works
    // out the expected values from them. Building the script is not part of any timing.
    const QByteArray script = baselineScript(s, updates, commits);
    QFile scriptFile(folder + QStringLiteral("baseline.sql"));
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size()) {
        std::fprintf(stderr, "cannot write the baseline script\n");
        return 1;
    }
    // Closing flushes the buffered text, so the shell reads the complete script.
    scriptFile.close();

    // Baseline: the sqlite3 shell on the copy.
    double baseline = 0, baselineCpu = 0;
    {
        QProcess shell;
        // The shell is given no statement on its command line and so takes the script from
        // standard input. With -bail it stops at the first error, and the exit code test below
        // then rejects the run.
        shell.setStandardInputFile(scriptFile.fileName());
        shell.setStandardOutputFile(QProcess::nullDevice());
        // The counter covers all children finished so far, so the difference is what isolates this
        // shell.
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-init"), QProcess::nullDevice(),
                                                QStringLiteral("-bail"), baseFile});
        if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit ||
            shell.exitCode() != 0) {
            std::fprintf(stderr, "the sqlite3 shell failed: %s\n",
                         shell.readAllStandardError().constData());
            return 1;
        }
        baseline = secondsSince(start);
        baselineCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    }

    // The run itself, with the progress strip's text made as the window makes it.
    double run = 0, runCpu = 0;
    EnhanceOutcome outcome;
    long long runCommits = 0;
    {
        QString strip;
        s.onProgress = [&strip](const QString& text, double) { strip = text; };
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        // The callback ignores its argument and only counts how often it is called; main compares
        // that count with the script's commits at the end.
        outcome = Enhance_Data(s, [&runCommits](long long) { ++runCommits; });
        run = secondsSince(start);
        runCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    }
    if (outcome.result != EnhanceOutcome::Result::Completed) {
        std::fprintf(stderr, "the run did not complete\n");
        return 1;
    }

    // The command, as a user runs it.
    double command = 0, commandCpu = 0;
    // Skipped when VANTROPE is not set; the times then stay 0 and are not printed.
    if (!program.isEmpty()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the command at a settings folder inside the temporary one, so the user's own
        // configuration neither affects the run nor is changed by it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("config"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        // Works on its own copy, since runFile has already been enhanced by this point. The time
        // includes the program's start and exit.
        p.start(program, {QStringLiteral("enhance"), QStringLiteral("--dir"), commandFolder,
                          QStringLiteral("--user"), QStringLiteral("BENCH")});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "vantrope enhance failed\n");
            return 1;
        }
        command = secondsSince(start);
        commandCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    }

    // The field rules alone, over the same inputs.
    double rulesPerRecord = 0;
    {
        // Adding up a length from each result gives the calls a visible effect, and the odd print
        // below uses the sum, so the compiler cannot drop the loop as dead code.
        long long sink = 0;
        const int rounds = 3;
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const EnhanceValues& in : inputs) sink += enhanceValues(in).addressLine1.size();
        // Divides by the number of calls: 3 rounds over 100000 inputs taking 0.6 s make 2 us each.
        // Inputs from locked rows are included, although the run does not rewrite those.
        rulesPerRecord = secondsSince(start) / double(rounds) / double(inputs.size());
        if (sink == 42) std::printf(" ");
    }

    // The station lets go of its file before contents() opens it again for the comparison.
    s.records.reset();
    s.db.reset();
    // The sqlite3 copy is the reference, and both the run and the command are held against it.
    // Without a command there is nothing to compare, so commandSame is true.
    const QString expected = contents(baseFile);
    const bool same = contents(runFile) == expected;
    const bool commandSame = program.isEmpty() || contents(commandFile) == expected;

    std::printf("  rows rewritten: run %lld, baseline %lld; commits: run %lld, baseline %lld\n",
                outcome.written, updates, runCommits, commits);
    std::printf("  both files hold the same records afterwards: %s\n", same ? "yes" : "NO");
    std::printf(
        "                                                  wall clock            processor time\n");
    std::printf(
        "  baseline (sqlite3 shell, same updates/batches): %8.3f s %7.2f us/rec  %8.3f s %7.2f "
        "us/rec\n",
        baseline, 1e6 * baseline / double(records), baselineCpu,
        1e6 * baselineCpu / double(records));
    std::printf(
        "  Enhance_Data run:                               %8.3f s %7.2f us/rec  %8.3f s %7.2f "
        "us/rec\n",
        run, 1e6 * run / double(records), runCpu, 1e6 * runCpu / double(records));
    // A ratio above 1 means that the run took longer than the shell: 1.2 s against 1.0 s prints
    // 1.20.
    std::printf(
        "  ratio run / baseline: wall clock %.2f, processor time %.2f (goal: at most 1.50)\n",
        run / baseline, runCpu / baselineCpu);
    if (!program.isEmpty()) {
        std::printf("  the command's file holds the same records: %s\n",
                    commandSame ? "yes" : "NO");
        std::printf(
            "  vantrope enhance (whole process):               %8.3f s %7.2f us/rec  %8.3f s %7.2f "
            "us/rec\n",
            command, 1e6 * command / double(records), commandCpu,
            1e6 * commandCpu / double(records));
        std::printf(
            "  ratio command / baseline: wall clock %.2f, processor time %.2f (goal: at most "
            "1.50)\n",
            command / baseline, commandCpu / baselineCpu);
    }
    // The share scales the time for one record up to the whole file: 2 us over 100000 records is
    // 0.2 s, which is 20% of a run of 1 s.
    std::printf("  field rules alone: %.2f us/record (%.1f%% of the run)\n", 1e6 * rulesPerRecord,
                100.0 * rulesPerRecord * double(records) / run);
    // The exit code reports correctness, not speed: it is 0 only when the files match and the
    // counts of rows and commits agree with the baseline. A different commit count fails even with
    // equal records, because the two sides would not have done the same disk work. A ratio over
    // the goal still exits with 0.
    return same && commandSame && outcome.written == updates && runCommits == commits ? 0 : 1;
}
