/*
 * Runs the built vantrope program as a separate process and checks import, with some export and
 * print, from the outside: exit code, stdout, stderr and what ends up stored. Each test has its
 * own temporary folder for the database, the settings and the input files, and SetUp creates an
 * empty database there first. Stored data is read back through the program's own records and
 * header commands instead of opening the file. Tests use the blocking run() unless something must
 * happen while the program is running or a time limit is needed; those use start() and wait
 * themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "run_vantrope.h"

namespace {

using Result = vt::test::Ran;

// `vantrope import` as a separate process with its own settings folder.
class CliImport : public ::testing::Test {
  protected:
    // The extra field Birthday is 6 characters wide, which is what the header-line test needs for
    // its value 010203. A failed ASSERT here keeps the test body from running against a folder
    // without a database.
    void SetUp() override {
        ASSERT_EQ(
            run({QStringLiteral("create"), QStringLiteral("--extra"), QStringLiteral("Birthday:6")})
                .code,
            0);
    }
    // Inside the temporary folder, so the settings vanish with it and no test sees those of
    // another.
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QProcessEnvironment env(const QString& user) const {
        return vt::test::vantropeEnvironment(config(), user);
    }
    // Only launches the program; the caller has to wait for it and collect its output. The folder
    // is appended here, so callers pass just the command and its options.
    void start(QProcess& p, const QStringList& args, const QString& user) const {
        p.setProcessEnvironment(env(user));
        p.start(QStringLiteral(VANTROPE_BINARY),
                args + QStringList{QStringLiteral("--dir"), dir.path()});
    }
    // The user name matters when two processes work at once, since it tells the stations apart.
    Result run(const QStringList& args, const QString& user = QStringLiteral("TESTER")) const {
        return vt::test::runVantrope(config(),
                                     args + QStringList{QStringLiteral("--dir"), dir.path()}, user);
    }
    // The QFile is closed when the function returns, so the bytes are on disk before a process is
    // given the path. An existing file of the same name is emptied first.
    QString file(const QString& name, const QByteArray& bytes) const {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    QStringList records() const {
        QStringList lines = run({QStringLiteral("records")}).out.split(u'\n');
        // The first line holds the column names and is dropped. The final line break leaves an
        // empty string after the split, which would otherwise count as a record; a real record
        // line has at least its tabs.
        lines.removeFirst();
        lines.removeAll(QString());
        return lines;
    }
    // Lines have the form name, tab, value. Including the tab in the match keeps a name from
    // matching a longer one that starts alike. An unknown name gives an empty string, which no
    // expected number equals.
    QString header(const QString& name) const {
        for (const QString& l : run({QStringLiteral("header")}).out.split(u'\n'))
            if (l.startsWith(name + u'\t')) return l.mid(name.size() + 1);
        return {};
    }
    QTemporaryDir dir;
};

TEST_F(CliImport, DelimitedPrintsTheCountOnStdout) {
    // The comma inside the quotes is plain text, as the delimiter is a semicolon, and the second
    // line has an empty first name. The --map options name the target fields in column order.
    const QString f = file(QStringLiteral("a.txt"), "\"Smith, J\";John;Leeds\nJones;;York\n");
    const Result r = run({"import", "--delimited", f, "--map", "Surname", "--map", "First Name",
                          "--map", "Town", "--field-delimiter", ";"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 Records Imported\n"));
    EXPECT_EQ(r.err, QString());  // no terminal: no progress bar
    const QStringList rows = records();
    ASSERT_EQ(rows.size(), 2);
    // The whole line is compared, so the empty fields count too: Town is the ninth of 29 columns,
    // which leaves 20 tabs after Leeds. A value stored in the wrong column would fail here.
    EXPECT_TRUE(
        rows.contains(QStringLiteral("1\t\tJohn\tSmith, J\t\t\t\t\tLeeds\t\t\t\t\t\t\t\t\t\t"
                                     "\t\t\t\t\t\t\t\t\t\t")))
        << rows.join(u'\n').toStdString();
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QStringLiteral("2"));
}

// --header: the first line is not a record; without --map its column names map the
// columns as the dialog first offers them.
TEST_F(CliImport, HeaderLine) {
    const QString f = file(QStringLiteral("h.csv"),
                           "Last Name,Given Name,Birthday,Shoe Size\r\nSmith,John,010203,9\r\n");
    // Last Name and Given Name are matched to Surname and First Name although the wording differs,
    // and Birthday to the extra field. Shoe Size corresponds to no field and must not make the
    // import fail.
    Result r = run({"import", "--delimited", f, "--header"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1 Records Imported\n"));
    QStringList rows = records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("1\t\tJohn\tSmith\t"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("\t010203\t"))) << rows[0].toStdString();

    // With --map the names in the header line no longer choose the targets: the first column goes
    // to Comments. The line itself must still be skipped, which the search for "Last Name" below
    // checks.
    r = run({"import", "--delimited", f, "--header", "--map", "Comments"});
    EXPECT_EQ(r.out, QStringLiteral("1 Records Imported\n"));
    rows = records();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows.join(u'\n').contains(QStringLiteral("Last Name")));

    // Only delimited files can have a header line, so the combination is a wrong command line and
    // not a refusal by the import.
    EXPECT_EQ(run({"import", "--fixed", f, "--record-length", "5", "--header"}).code, 2);
}

TEST_F(CliImport, FixedLayout) {
    const QString f = file(QStringLiteral("f.dat"), "Smith     Jo\r\nJones     Al\r\n");
    // The record length covers the line end as well: 10 for the surname, 2 for the first name and
    // 2 for the carriage return and line feed make 14. Without the {Discard} field the lengths
    // would not add up to the record length.
    const Result r = run({"import", "--fixed", f, "--record-length", "14", "--field", "Surname:10",
                          "--field", "First Name:2", "--field", "{Discard}:2"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 Records Imported\n"));
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QStringLiteral("2"));
}

// Refusals carry the program's message on stderr and exit 1; a wrong command line exits 2;
// nothing is stored by either.
TEST_F(CliImport, RefusalsAndWrongCommandLines) {
    const QString f = file(QStringLiteral("f.txt"), "abcd\n");
    const QString missing = dir.filePath(QStringLiteral("none.txt"));
    struct Case {
        QStringList args;
        int code;
        QString err;  // the start of stderr
    };
    // Each case is meant to fail for one reason only. Surname:3 falls short of the record length
    // 4, while the two Surname:2 fields add up to 4 and are refused just for the repetition. For
    // exit code 2 only the start of the message is fixed.
    const Case cases[] = {
        {{"import", "--delimited", missing, "--map", "Surname"},
         1,
         "Unable To Open " + missing + "\nPlease Re-Enter Filename\n"},
        {{"import", "--fixed", f, "--record-length", "4", "--field", "Surname:3"},
         1,
         "Field Lengths Must Equal Record Lengths\n"},
        {{"import", "--fixed", f, "--record-length", "x", "--field", "Surname:3"},
         1,
         "The Record Length Must Be Numeric\n"},
        {{"import", "--fixed", f, "--record-length", "4", "--field", "Surname:ab"},
         1,
         "Enter A Numeric Value Only\n"},
        {{"import", "--fixed", f, "--record-length", "4", "--field", "Surname:2", "--field",
          "Surname:2"},
         1,
         "This Has Already Been Selected\n"},
        {{"import", "--external", f, "--format", "Paradox"},
         1,
         f + " is not a valid Paradox Database\n"},
        {{"import", "--delimited", f, "--map", "Nonsense"}, 2, "vantrope: "},
        {{"import", "--delimited", f, "--map", "Surname", "--map", "Surname"}, 2, "vantrope: "},
        {{"import", "--delimited", f, "--field-delimiter", "ab"}, 2, "vantrope: "},
        {{"import", "--map", "Surname"}, 2, "vantrope: "},
        {{"import", "--fixed", f, "--field", "Surname:4"}, 2, "vantrope: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        // Nothing may appear on stdout when an import fails, so a script reading the count never
        // gets a false one.
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
    // All the cases ran against the same database, so one check at the end covers them together.
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QStringLiteral("0"));
}

// An import in one process while another process adds records: both finish, the counts
// are exact.
TEST_F(CliImport, WhileAnotherStationAdds) {
    QByteArray bytes;
    // Enough rows to keep the import busy while the other process starts, adds a record and ends,
    // several times over.
    constexpr int kRows = 20000;
    for (int i = 0; i < kRows; ++i) bytes += "Imp" + QByteArray::number(i) + ",Leeds\n";
    const QString f = file(QStringLiteral("big.csv"), bytes);
    QProcess import;
    // The two processes run under different user names, as two stations would.
    start(import, {"import", "--delimited", f, "--map", "Surname", "--map", "Town"},
          QStringLiteral("ONE"));
    ASSERT_TRUE(import.waitForStarted());
    int added = 0;
    // A wait of 0 ms only asks whether the import has ended, so records are added one after
    // another for as long as it runs.
    while (!import.waitForFinished(0)) {
        const Result r = run({"add", "Surname=Other"}, QStringLiteral("TWO"));
        // An add that meets the import's writing must wait its turn and succeed, not fail because
        // the database is busy.
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ++added;
    }
    import.waitForFinished();
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(import.readAllStandardOutput()),
              QStringLiteral("%1 Records Imported\n").arg(kRows));
    // Without at least one add the two processes never overlapped and the checks below would prove
    // nothing.
    EXPECT_GT(added, 0);
    EXPECT_EQ(records().size(), kRows + added);
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QString::number(kRows + added));
    // No number may be lost or given out twice: with 12 records added there are 20012 in all and
    // the next number is 20013.
    EXPECT_EQ(header(QStringLiteral("Next_Record_Number")), QString::number(kRows + added + 1));
}

// ---- import --external -----------------------------------------------------------------

QString externalFixture(const char* name) {
    // EXTERNAL_FIXTURES is a string literal supplied by the build, so the slash is joined to it at
    // compile time.
    return QStringLiteral(EXTERNAL_FIXTURES "/") + QLatin1String(name);
}

// Every dBASE and FoxPro table imports through the command, its columns where mapped.
TEST_F(CliImport, ExternalTablesImport) {
    // Each map reads target field first, then the column in the table. A null line means that only
    // the count is checked.
    struct Case {
        const char* file;
        const char* format;
        QStringList maps;
        const char* out;
        const char* line;  // a record line that must be there
    };
    // The first case must stay first: its expected line starts with record number 1, followed by
    // an empty title and first name.
    const Case cases[] = {
        {"dbase3-people.dbf",
         "dBASE III",
         {"Surname=NAME"},
         "2 Records Imported OK\n",
         "1\t\t\tAlice\t"},
        {"dbase3-memo.dbf",
         "dBASE III",
         {"Company Name=NAME", "Comments=DESC"},
         "67 Records Imported OK\n",
         nullptr},
        {"dbase4-memo.dbf",
         "dBASE IV",
         {"Surname=CHARACTER", "Comments=MEMO"},
         "10 Records Imported OK\n",
         "\tOne\t"},
        {"foxpro2-people.dbf",
         "FoxPro version 2.0",
         {"Surname=NAME", "Comments=BIO"},
         "3 Records Imported OK\n",
         "\tGroot\t"},
        {"foxpro2-notes.dbf",
         "FoxPro version 2.5",
         {"Surname=SUBJECT", "Comments=NOTEMEMO"},
         "5 Records Imported OK\n",
         "\tSubject 2\t"},
        {"vfp-contacts.dbf",
         "FoxPro version 2.5",
         {"First Name=FIRST_NAME", "Surname=LAST_NAME", "Address Line 1=ADDRESS", "Town=CITY"},
         "5 Records Imported OK\n",
         "\tNancy\tDavolio\t\t507 - 20th Ave. E.\tApt. 2A\t\tSeattle\t"},
    };
    // The tables are imported one after another into the same database, so the final count is the
    // sum of all cases: 2 + 67 + 10 + 3 + 5 + 5 = 92.
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QStringList args = {"import", "--external", externalFixture(c.file), "--format", c.format};
        for (const QString& m : c.maps) args << "--map" << m;
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QLatin1String(c.out));
        // The number is taken from the expected text, "67 Records Imported OK" giving 67, so a
        // changed case needs no second edit.
        total += QString::fromLatin1(c.out).split(u' ').first().toInt();
        if (c.line) {
            bool found = false;
            // Record lines of earlier cases are searched as well, so the text looked for has to be
            // one that only its own table holds.
            for (const QString& l : records()) found = found || l.contains(QLatin1String(c.line));
            EXPECT_TRUE(found) << c.line;
        }
    }
    EXPECT_EQ(header(QStringLiteral("Record_Count")), QString::number(total));
}

// Access tables are chosen by name; Paradox tables are their file. Memo values come whole.
TEST_F(CliImport, ExternalAccessAndParadoxImport) {
    struct Case {
        // The first entry is the fixture's file name, the second the format, and the rest goes to
        // the command unchanged.
        QStringList args;
        const char* out;
        const char* line;
    };
    const Case cases[] = {
        {{"jet4-actors.mdb", "Microsoft Access", "--table", "Actors", "--map",
          "First Name=FirstName", "--map", "Surname=LastName"},
         "5 Records Imported OK\n",
         "\tChris\tEvans\t"},
        {{"jet3-employees.mdb", "Microsoft Access", "--table", "Employee", "--map",
          "Surname=Last_Name", "--map", "First Name=First_Name"},
         "53 Records Imported OK\n",
         "\tYolanda\tTorbati\t"},
        {{"paradox7-customer.db", "Paradox", "--map", "First Name=FirstName", "--map",
          "Surname=LastName", "--map", "Town=City", "--map", "Comments=Comments"},
         "20 Records Imported OK\n",
         "\tLuke\tJustice\t"},
        {{"paradox7-contacts.db", "Paradox", "--map", "Surname=Last Name", "--map",
          "Company Name=Company"},
         "55 Records Imported OK\n",
         "Kauai Dive Shoppe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        QStringList args = {"import", "--external",
                            externalFixture(c.args[0].toLatin1().constData()), "--format",
                            c.args[1]};
        args << c.args.mid(2);
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QLatin1String(c.out));
        bool found = false;
        for (const QString& l : records()) found = found || l.contains(QLatin1String(c.line));
        EXPECT_TRUE(found) << c.line;
    }
    // The 56,864-character memo arrives, cut to the 5,000 characters Comments holds.
    bool longComment = false;
    // Only the Paradox customer table maps Comments, so a field this long can only come from
    // there. The test sets a lower limit: a memo cut shorter on the way would fail.
    for (const QString& l : records())
        for (const QString& field : l.split(u'\t'))
            longComment = longComment || field.size() >= 5000;
    EXPECT_TRUE(longComment);
}

// A damaged table: the Import dialog's message for the format, exit 1, nothing stored.
TEST_F(CliImport, ExternalDamagedTableIsRefused) {
    QFile in(externalFixture("dbase3-people.dbf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // A dBASE file starts with 32 bytes of header and 32 for each column, so 120 bytes hold two
    // column descriptions at most and no records.
    const QString cut = file(QStringLiteral("cut.dbf"), in.read(120));
    Result r = run({"import", "--external", cut, "--format", "dBASE III", "--map", "Surname=NAME"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Unable To Open " + cut + "\nPlease Re-Enter Filename\n");
    // The same damaged file under another format: the refusal is the same, but the wording belongs
    // to the format named on the command line.
    r = run({"import", "--external", cut, "--format", "dBASE IV", "--map", "Surname=NAME"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, cut + " is not a valid dBASE IV Database\n");
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(records().isEmpty());
}

TEST_F(CliImport, ExternalCommandLineChecks) {
    const QString people = externalFixture("dbase3-people.dbf");
    struct Case {
        QStringList args;
        int code;
    };
    // Exit code 2 is for what the command line alone shows to be wrong, such as an unknown target,
    // format or encoding. Exit code 1 is for what shows only against the table itself: a column or
    // table name it does not have.
    const Case cases[] = {
        {{"--format", "dBASE IV", "--map", "Nickname=NAME"}, 2},  // no such target
        {{"--format", "dBASE IV", "--map", "Surname"}, 2},        // no column
        {{"--format", "Text Delimited", "--map", "Surname=NAME"}, 2},
        {{"--map", "Surname=NAME"}, 2},  // no format
        {{"--format", "dBASE IV", "--map", "Surname=NAME", "--map", "Surname=NAME"}, 2},
        {{"--format", "dBASE IV", "--map", "Surname=NICK"}, 1},  // no such column
        {{"--format", "dBASE IV", "--table", "other", "--map", "Surname=NAME"}, 1},
        {{"--format", "dBASE V", "--map", "Surname=NAME"}, 2},
        {{"--format", "dBASE IV", "--encoding", "no-such-code", "--map", "Surname=NAME"}, 2},
        {{"--format", "dBASE IV", "--encoding", "UTF-16LE", "--map", "Surname=NAME"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = run(QStringList{"import", "--external", people} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // Checked before the successful import at the end, which does store records.
    EXPECT_TRUE(records().isEmpty());
    // An unknown format is told the formats there are.
    const Result unknown =
        run({"import", "--external", people, "--format", "dBASE V", "--map", "Surname=NAME"});
    for (const char* format :
         {"\"Microsoft Access\"", "\"FoxPro version 2.0\"", "\"FoxPro version 2.5\"",
          "\"dBASE III\"", "\"dBASE IV\"", "\"Paradox\""})
        EXPECT_TRUE(unknown.err.contains(QLatin1String(format))) << unknown.err.toStdString();
    // Fixed Length is an import format of its own, not an external table, so it must not be
    // offered as a choice here.
    EXPECT_FALSE(unknown.err.contains(QLatin1String("Fixed Length")));
    // The table named as the file names it.
    const Result r = run({"import", "--external", people, "--format", "dBASE IV", "--table",
                          "DBASE3-PEOPLE", "--map", "Surname=NAME"});
    // The file name is in lower case and the option in capitals, so table names are compared
    // without regard to case, whereas the name "other" above was refused.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 Records Imported OK\n"));
}

// Sources no import may read and targets no printed page may be written to: every kind
// of import, and print --out, against one table. Before, a pipe without a writer hung
// them, /dev/zero spun, /dev/urandom and the database's own file were read as records, and
// the page went over the open database. Each run has a deadline, so a hang fails the case
// instead of the whole suite.
TEST_F(CliImport, HostileSourcesAndPrintTargets) {
    // One record is needed so that print 1 has something to print; without it the command could
    // fail for another reason than its target.
    ASSERT_EQ(run({"add", "Surname=Smith"}).code, 0);
    const QString db = dir.filePath(QStringLiteral("VANTROPE.MDB"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // Opening a named pipe for reading blocks until someone opens it for writing, and here nobody
    // does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A journal beside the database: empty, so the engine never takes it for a hot one.
    file(QStringLiteral("VANTROPE.MDB-journal"), {});
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(db, link));
    const QString hard = dir.filePath(QStringLiteral("hard.txt"));
    // A hard link is the database under a second name. Resolving the path does not reveal that,
    // unlike the symbolic link above; only the file's identity on disk does.
    ASSERT_EQ(::link(QFile::encodeName(db).constData(), QFile::encodeName(hard).constData()), 0);
    // Only a path so far. The imports must find nothing there, and then print creates the file.
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));

    struct Source {
        const char* name;
        QString path;
        bool printable;  // print --out may write there
    };
    const Source sources[] = {
        {"pipe without a writer", fifo, false},
        {"/dev/zero", QStringLiteral("/dev/zero"), false},
        {"/dev/urandom", QStringLiteral("/dev/urandom"), false},
        {"a folder", folder, false},
        {"the open database", db, false},
        {"its journal", db + QStringLiteral("-journal"), false},
        {"a link to it", link, false},
        {"a hard link to it", hard, false},
        {"a missing file", missing, true},
    };
    // Taken after the record was added and before the first import, so any later change shows. If
    // the file could not be read the copy would be empty and the comparison at the end would fail.
    const QByteArray dbBefore = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const Source& src : sources) {
        SCOPED_TRACE(src.name);
        const QString& p = src.path;
        // The imports come before print for each source: the other way round, the missing file
        // would exist by the time they looked for it.
        const QStringList imports[] = {
            {"import", "--delimited", p, "--map", "Surname"},
            {"import", "--fixed", p, "--record-length", "10", "--field", "Surname:10"},
            {"import", "--external", p, "--format", "dBASE IV", "--map", "Surname=NAME"},
            {"import", "--external", p, "--format", "Microsoft Access", "--map", "Surname=NAME"},
            {"import", "--vcard", p},
        };
        for (const QStringList& args : imports) {
            SCOPED_TRACE(args.join(u' ').toStdString());
            QProcess proc;
            start(proc, args, QStringLiteral("TESTER"));
            if (!proc.waitForFinished(20000)) {
                // The killed process is waited for, so it is gone before its QProcess is destroyed
                // and the next run begins.
                proc.kill();
                proc.waitForFinished();
                ADD_FAILURE() << "still running after 20 s";
                // ADD_FAILURE does not leave the test, so the remaining commands are still tried
                // after a hang.
                continue;
            }
            EXPECT_EQ(proc.exitCode(), 1);
            const QString err = QString::fromUtf8(proc.readAllStandardError());
            // The message has to name the path as it was typed, even where that is a link to the
            // database.
            EXPECT_TRUE(err.contains(QStringLiteral("Unable To Open ") + p + u'\n'))
                << err.toStdString();
        }
        QProcess proc;
        start(proc, {"print", "1", "--out", p}, QStringLiteral("TESTER"));
        if (!proc.waitForFinished(20000)) {
            proc.kill();
            proc.waitForFinished();
            ADD_FAILURE() << "print still running after 20 s";
            continue;
        }
        // Only the path that did not exist may be written to; for the others print must refuse
        // before it writes.
        EXPECT_EQ(proc.exitCode(), src.printable ? 0 : 1);
        if (!src.printable) {
            EXPECT_TRUE(QString::fromUtf8(proc.readAllStandardError())
                            .contains(QStringLiteral("Unable To Open File Or Invalid File Name")));
        }
    }
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a write that leaves the record readable is noticed.
    EXPECT_EQ(f.readAll(), dbBefore);
    EXPECT_EQ(records().size(), 1);
    EXPECT_TRUE(QFile::exists(missing));  // the printed page
}

}  // namespace

// --encoding: a table with no code-page mark read as the user says, its column names too;
// and a fixed-length file in UTF-8 both ways.
TEST_F(CliImport, EncodingOption) {
    // dBASE III, no mark (byte 29 is 0): one character column named ФАМИЛИЯ in Windows-1251.
    QByteArray dbf(32, '\0');
    // The header is built by hand: one record, a header length of 65 (32 for the file, 32 for the
    // one column, 1 for the end mark) and a record length of 21 (1 for the deletion flag, 20 for
    // the value).
    dbf[0] = 0x03;
    dbf[4] = 1;
    dbf[8] = 65;
    dbf[10] = 21;
    QByteArray column("\xD4\xC0\xCC\xC8\xCB\xC8\xDF");
    // A column name takes 11 bytes filled up with zeros; the seven letters are one byte each in
    // Windows-1251, so four zeros follow.
    column.append(QByteArray(11 - column.size(), '\0'));
    // Type, four unused bytes, the width 20 and fifteen more zeros bring the column description to
    // its 32 bytes: 11 + 1 + 4 + 1 + 15.
    column.append('C').append(QByteArray(4, '\0')).append(char(20)).append(QByteArray(15, '\0'));
    // The carriage return closes the header, the space marks the record as not deleted, and the
    // value is padded to the column's width of 20.
    dbf += column + '\r' + ' ' + QByteArray("\xC8\xE2\xE0\xED\xEE\xE2").leftJustified(20, ' ') +
           '\x1A';
    const QString table = file(QStringLiteral("ru.dbf"), dbf);
    // The column name in --map arrives as UTF-8 while the file holds Windows-1251 bytes, so it can
    // match only once the names have been decoded with the given encoding.
    Result r = run({"import", "--external", table, "--format", "dBASE IV", "--encoding",
                    "Windows-1251", "--map", "Surname=ФАМИЛИЯ"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1 Records Imported OK\n"));
    ASSERT_EQ(records().size(), 1);
    EXPECT_TRUE(records()[0].contains(QStringLiteral("\tИванов\t")));

    // Lengths count characters, not bytes: the accented letter, four plain letters, the emoji and
    // two spaces make 8, though they take 12 bytes in UTF-8. Counting UTF-16 units would give 9,
    // as the emoji needs two.
    const QString fixed = file(QStringLiteral("f.txt"), "\xC3\x89mile\xF0\x9F\x99\x82  ");
    r = run({"import", "--fixed", fixed, "--record-length", "8", "--field", "Surname:8",
             "--encoding", "UTF-8"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1 Records Imported\n"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    r = run(
        {"export", "--out", out, "--field", "Surname", "--fixed-length", "--encoding", "UTF-8"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Surname is 30 characters wide and the value has 6, so 24 spaces must follow. The value takes
    // 10 bytes, which makes 34 bytes in all; padding by bytes would stop four spaces short.
    EXPECT_TRUE(bytes.startsWith(
        QByteArray("\xC3\x89mile\xF0\x9F\x99\x82  ")
            .leftJustified(QByteArray("\xC3\x89mile\xF0\x9F\x99\x82").size() + 24, ' ')))
        << bytes.toStdString();
    // The same export without --fixed-length is refused as a wrong command line. The file exists
    // by now, so --overwrite rules that out as the cause.
    r = run({"export", "--out", out, "--field", "Surname", "--encoding", "UTF-8", "--overwrite"});
    EXPECT_EQ(r.code, 2);
}
