/*
 * Runs one address-book job from the command line without a window and turns its outcome into an
 * exit status. runCli looks the first word up in a table, and runCliCommand takes the common
 * options out of the rest, then hands a CliContext with the remaining words to the command's
 * function. The context owns the station and a scripted user interface, whose messages go to
 * stdout or stderr and whose failures are counted. Commands check their words first, then load
 * settings or open the database, and then work through the same station routines and buffer. A
 * status of 0 becomes 1 if a failure was reported on the way, and database errors that escape a
 * command are printed and also give 1.
 */
#include "app/cli.h"

#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstdio>

#include "app/help_file.h"
#include "app/startup.h"
#include "platform/bulk_read.h"
#include "platform/db_error.h"
#include "platform/engine.h"
#include "platform/ini.h"
#include "platform/location_text.h"
#include "platform/text.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/copy_database.h"
#include "store/create_database.h"
#include "store/open_database.h"

namespace vt {

namespace {

// Printed on stderr by Usage and returned by usageText for --help. It has to be kept in step with
// kCommands by hand. serve and passwd are described here but have no entry in that table, so
// isCliCommand is false for them and runCli refuses them.
const char* kUsage =
    "usage: vantrope [toolkit options]          start the address-book window\n"
    "       vantrope COMMAND [OPTIONS] [ARGS]   run one job without a window, then exit\n"
    "       vantrope --help | -h                this text\n"
    "       vantrope --version                  the version\n"
    "\n"
    "options of every command:\n"
    "  --dir DIR              folder of VANTROPE.MDB (default: NetworkPath32 of Vantrope.ini)\n"
    "  --user TAG             lock tag of this station (default: VANTROPE_USER, or the login)\n"
    "  --name-format NNNN     the name format for this run\n"
    "  --address-format NNNN  the address format for this run\n"
    "  --sort COLUMN          the sort column for this run\n"
    "\n"
    "commands:\n"
    "  create [--extra CAPTION:LENGTH]...  create VANTROPE.MDB in DIR\n"
    "  records                             print every record as tab-separated text\n"
    "  header                              print the Header row as NAME<TAB>VALUE lines\n"
    "  add COLUMN=VALUE...                 store one new record and print its number\n"
    "  edit NUMBER [--expect COLUMN=VALUE]... COLUMN=VALUE...  change the record numbered "
    "NUMBER\n"
    "  delete NUMBER                       delete the record numbered NUMBER\n"
    "  locks [--clear]                     list the record locks, or wipe them all\n"
    "  list                                print the index list\n"
    "  find [--matching] TEXT              find records by surname or company name\n"
    "  enhance                             tidy the names and addresses of every record\n"
    "  lookup TEXT                         print the address look-up reply\n"
    "  import --delimited FILE --map TARGET... [--header] | --fixed FILE --record-length N "
    "--field TARGET:WIDTH...\n"
    "         | --external FILE --format FORMAT [--table NAME] --map TARGET=COLUMN...\n"
    "         | --vcard FILE                 import records (all but --vcard take [--encoding "
    "NAME])\n"
    "  export --out FILE --field LABEL... [--fixed-length [--encoding NAME]] [--overwrite]\n"
    "         | --vcard[=3] --out FILE [--overwrite]  write every record (vCard 4.0 or 3.0)\n"
    "  mailmerge --out FILE [--wordperfect] [--overwrite]  write the mail-merge data file\n"
    "  print NUMBER --out FILE.pdf         print the record numbered NUMBER into a PDF file\n"
    "  copy --from LOCATION --to LOCATION  copy a whole database from a folder to a server or "
    "back\n"
    "  serve [--listen ADDRESS:PORT] [--users FILE] [--tls-cert FILE --tls-key FILE]\n"
    "        [--insecure-http] [--max-connections N]  a CardDAV server over the database\n"
    "  passwd --users FILE USER [--readonly]  add a user of serve or change its password\n"
    "\n"
    "exit status: 0 done; 1 refused or failed (the message on stderr); 2 a wrong command "
    "line\n";

// Ties a command word to the function that does the job. The function's return value is the exit
// status, subject to the correction in runCliCommand.
struct Command {
    const char* name;
    int (*run)(CliContext&);
};

// Searched from the front by exact, case-sensitive name. The order has no effect as long as the
// names differ.
const Command kCommands[] = {
    {"create", cliCreate}, {"records", cliRecords}, {"header", cliHeader},
    {"add", cliAdd},       {"locks", cliLocks},     {"list", cliList},
    {"find", cliFind},     {"enhance", cliEnhance}, {"lookup", cliLookup},
    {"import", cliImport}, {"export", cliExport},   {"mailmerge", cliMailmerge},
    {"edit", cliEdit},     {"delete", cliDelete},   {"copy", cliCopy},
};

}  // namespace

CliContext::CliContext() : station(ui) {
    station.iniFile = settingsFile();
    station.onDatabaseCreated = [](const QString& folder) { copyHelpFile(folder); };
    // The handler captures this, so the context must stay where it was built. Messages with just
    // an Ok button are either information, which is the command's output, or failures, which are
    // counted. The count is what Failed reports, even when the command itself returns 0.
    ui.onMessage = [this](const ScriptedUi::Said& said) {
        if (said.buttons != Buttons::Ok) return;  // a question: answered No, said nowhere
        if (said.icon == Icon::Information) {
            Out(said.text + u'\n');
            return;
        }
        Err(said.text);
        ++failures_;
    };
}

// Writes by length, not up to a terminator, so a NUL inside a value does not cut the output short.
void CliContext::Out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void CliContext::Err(const QString& text) {
    // stdout may be buffered while stderr is not. Without the flush, an error could appear ahead
    // of output written before it when both go to the same place.
    std::fflush(stdout);
    const QByteArray b = (text + u'\n').toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Returns the status for a wrong command line, so callers can report and leave in one statement.
// An empty message prints the usage text alone.
int CliContext::Usage(const QString& message) {
    if (!message.isEmpty()) Err(QStringLiteral("vantrope: ") + message);
    std::fputs(kUsage, stderr);
    return 2;
}

void CliContext::Progress(const QString& prefix, long long done, long long total) {
    // Asked once: the bar is drawn for every record of a long run.
    static const bool terminal = isatty(2) != 0;
    if (!terminal || total <= 0) return;
    const int width = 40;
    // Multiplies before dividing, since done / total in integers would be 0 until the end. For 50
    // of 200 that is 40 * 50 / 200 = 10 marks, beside " 25%". The leading carriage return and the
    // padded percentage make each line cover the one before it.
    const int filled = int(width * done / total);
    const QString percent =
        QString::number(roundHalfEven(100.0 * double(done) / double(total))).rightJustified(3);
    const QByteArray line = (u'\r' + prefix + percent + QLatin1String("%) [") +
                             QString(filled, u'#') + QString(width - filled, u' ') + u']')
                                .toUtf8();
    // Most records leave the bar as it is: it is written only when it changes.
    if (progressShown_ && line == progressLine_) return;
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    progressLine_ = line;
    progressShown_ = true;
}

// Ends the bar's line, if one was drawn, so that the next message starts on a line of its own.
// Call it before writing anything after Progress. Clearing the state lets a later bar start
// afresh, and a second call does nothing.
void CliContext::EndProgress() {
    if (progressShown_) std::fputs("\n", stderr);
    progressShown_ = false;
    progressLine_.clear();
}

void CliContext::LoadSettings() {
    // The window's start-up reads and completes the settings file the same way.
    loadSettings(station, QDir::currentPath());
    // The options are applied after the file is loaded, because loading first and overriding
    // second is what lets them win. An option left empty keeps the file's value.
    if (!dir.isEmpty())
        station.settings.networkPath = folderWithSeparator(Location(dir).Absolute());
    if (!nameFormat.isEmpty()) station.settings.nameFormat = nameFormat;
    if (!addressFormat.isEmpty()) station.settings.addressFormat = addressFormat;
    if (!sortColumn.isEmpty()) station.settings.sortSequence = sortColumn;
}

// Loads the settings, then opens the database with the record cursor limited to the criteria in
// `only`. The caller may use station.records just when this returns true, since an opened database
// without a cursor counts as a failure too. Commands that need no current record pass
// kNoStoredRecord, and edit and delete pass the one record they work on.
bool CliContext::OpenDatabase(const QString& only) {
    LoadSettings();
    narrowRecords(only);
    const OpenResult opened = Open_Database(station);
    narrowRecords({});  // for this open only: later ones in this process see every record
    ui.SetBusy(false);
    return opened == OpenResult::Opened && station.records;
}

namespace {

// Appends `value` with backslash, tab, carriage return and line feed escaped. Values
// without any of them, nearly all, are appended whole.
void appendEscaped(QString& out, const QString& value) {
    // Start of the text not yet copied. Ordinary characters just move i on, and the run since
    // `from` is appended in one piece when an escape or the end is reached. For a, tab, b: "a" is
    // appended at i = 1, then the two characters \t, `from` becomes 2, and "b" follows after the
    // loop.
    qsizetype from = 0;
    const QChar* text = value.constData();
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = text[i].unicode();
        QLatin1String escaped;
        switch (c) {
            case u'\\':
                // The backslash is escaped as well, so that a reader can tell a stored backslash
                // followed by t from a stored tab.
                escaped = QLatin1String("\\\\");
                break;
            case u'\t':
                escaped = QLatin1String("\\t");
                break;
            case u'\r':
                escaped = QLatin1String("\\r");
                break;
            case u'\n':
                escaped = QLatin1String("\\n");
                break;
            default:
                // Continues the for loop, not the switch, so the appending below is reached for
                // escaped characters alone.
                continue;
        }
        out.append(text + from, i - from);
        out += escaped;
        from = i + 1;
    }
    // An escape sets `from` to at least 1, so 0 here means that none was found.
    if (from == 0)
        out += value;
    else
        out.append(text + from, value.size() - from);
}

}  // namespace

QString escapeValue(const QString& value) {
    QString out;
    appendEscaped(out, value);
    return out;
}

bool isCliCommand(const QString& word) {
    for (const Command& c : kCommands)
        if (word == QLatin1String(c.name)) return true;
    return false;
}

QString usageText() {
    return QString::fromUtf8(kUsage);
}

QString versionText() {
    return QStringLiteral("Vantrope v%1.%2\n").arg(kVersionMajor).arg(kVersionMinor);
}

int runCli(const QStringList& arguments) {
    if (arguments.isEmpty() || !isCliCommand(arguments.front()))
        return CliContext::Usage(QStringLiteral("unknown command"));
    for (const Command& cmd : kCommands)
        if (arguments.front() == QLatin1String(cmd.name)) return runCliCommand(arguments, cmd.run);
    return 2;
}

// Common options may stand anywhere after the command word. They are removed, and the other words
// keep their order: `edit 12 --user BOB A=x` leaves 12 and A=x in args. Words it does not know are
// passed on, so rejecting them is up to the command.
int runCliCommand(const QStringList& arguments, int (*run)(CliContext&)) {
    const QString name = arguments.front();
    CliContext c;
    QStringList rest;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the next word as the option's value, whatever it looks like, and moves i past it
        // so the loop does not read it again. Returns false when the option is the last word.
        auto value = [&](QString& into) {
            if (i + 1 >= arguments.size()) return false;
            into = arguments[++i];
            return true;
        };
        QString user;
        if (a == QLatin1String("--dir")) {
            if (!value(c.dir)) return CliContext::Usage(QStringLiteral("--dir needs a folder"));
        } else if (a == QLatin1String("--user")) {
            if (!value(user)) return CliContext::Usage(QStringLiteral("--user needs a tag"));
            // The tag travels through the environment, so it applies to the whole process and not
            // just to this context. It must be in place before the command runs.
            qputenv("VANTROPE_USER", user.toUtf8());
        } else if (a == QLatin1String("--name-format")) {
            if (!value(c.nameFormat))
                return CliContext::Usage(QStringLiteral("--name-format needs a value"));
        } else if (a == QLatin1String("--address-format")) {
            if (!value(c.addressFormat))
                return CliContext::Usage(QStringLiteral("--address-format needs a value"));
        } else if (a == QLatin1String("--sort")) {
            if (!value(c.sortColumn))
                return CliContext::Usage(QStringLiteral("--sort needs a column"));
        } else if (a == QLatin1String("--overwrite")) {
            c.overwrite = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            CliContext::Out(usageText());
            return 0;
        } else {
            rest << a;
        }
    }
    c.args = rest;
    try {
        const int status = run(c);
        // A command that carried on past a failure message has still failed.
        return status == 0 && c.Failed() ? 1 : status;
    } catch (const ProgramEnded&) {
        return 1;
    } catch (const DbError& e) {
        CliContext::Err(errorMessage(e.number(), e.description(), name));
        return 1;
    }
}

// Criteria for OpenDatabase that match a single number. The text is parsed first, so "0042" gives
// "Record_Number = 42". Unusable text gives -1, and edit and delete refuse that before they come
// here.
QString onlyRecord(const QString& number) {
    return QStringLiteral("Record_Number = %1").arg(recordNumberArgument(number));
}

// Accepts ASCII digits alone, so no valid number is negative and -1 can mean "not a number".
// Eighteen digits reach at most 999999999999999999, which fits a long long, while some numbers of
// nineteen digits do not. Hence the limit on length, which also counts leading zeros.
long long recordNumberArgument(const QString& text) {
    if (text.isEmpty() || text.size() > 18) return -1;
    for (const QChar ch : text)
        if (ch < u'0' || ch > u'9') return -1;
    return text.toLongLong();
}

// Moves the cursor to the record and loads it into the buffer, which the edit and delete routines
// then work on. It searches the rows the cursor was opened with, so the open must have let this
// record through. Text that is not a number gets the same notice as a number nobody has.
bool showRecordNumbered(CliContext& c, const QString& number) {
    Station& s = c.station;
    const long long n = recordNumberArgument(number);
    if (n >= 0) {
        s.Records().FindFirst(QStringLiteral("Record_Number = %1").arg(n));
        if (!s.Records().NoMatch()) {
            Display_Record(s);
            return true;
        }
    }
    s.ui.Notice(kNoRecordNumbered + number);
    return false;
}

// ---- create, records, header, add, locks ----------------------------------------------

int cliCreate(CliContext& c) {
    Ui::CreateFormText form;
    int n = 0;
    for (int i = 0; i < c.args.size(); ++i) {
        if (c.args[i] != QLatin1String("--extra") || i + 1 >= c.args.size())
            return CliContext::Usage(
                QStringLiteral("create takes --extra CAPTION:LENGTH options only"));
        const QString extra = c.args[++i];
        // Splits at the last colon, so a caption may contain colons itself: "Tel: home:20" gives
        // "Tel: home" and "20". A missing colon (-1) and an empty caption (0) are both refused.
        // The length stays text here and is judged by createFormProblem.
        const int colon = int(extra.lastIndexOf(u':'));
        if (colon <= 0) return CliContext::Usage(QStringLiteral("--extra needs CAPTION:LENGTH"));
        // Checked before the arrays are written, so n stays within 0 to 9 as an index. A longer
        // caption is cut to 20 characters without a message.
        if (n >= 10) return CliContext::Usage(QStringLiteral("at most ten extra fields"));
        form.descriptions[size_t(n)] = extra.left(colon).left(20);
        form.lengths[size_t(n)] = extra.mid(colon + 1);
        ++n;
    }
    // The create form's own check: refused before anything is made.
    if (const QString problem = createFormProblem(form); !problem.isEmpty()) {
        CliContext::Err(problem);
        return 1;
    }
    // There is no database to open yet, so the settings are loaded directly for the folder and not
    // through OpenDatabase.
    c.LoadSettings();
    const CreateResult created = createDatabaseFile(c.station, createFormFields(form));
    if (created == CreateResult::AlreadyExists) {
        CliContext::Err(QStringLiteral("A database already exists in %1")
                            .arg(shownLocation(c.station.settings.networkPath)));
        return 1;
    }
    if (created == CreateResult::Failed) return 1;
    return 0;
}

int cliRecords(CliContext& c) {
    if (!c.args.isEmpty()) return CliContext::Usage(QStringLiteral("records takes no arguments"));
    // No record is shown: the rows come from one walk of the cursor's query, without its
    // key set.
    if (!c.OpenDatabase(kNoStoredRecord)) return 1;
    const QStringList columns = c.station.records->Columns();
    QString out = columns.join(u'\t') + u'\n';
    // The rows a batch per query, every column at once; each batch query is a read of its
    // own, so other stations' commits wait for one batch at most.
    KeysetWalk walk(*c.station.db, kRecordsTable, Criteria(),
                    recordsOrder(c.station.settings.sortSequence), columns);
    for (; !walk.Eof(); walk.MoveNext()) {
        if (walk.RowGone()) continue;  // deleted since the cursor opened
        for (int i = 0; i < int(columns.size()); ++i) {
            if (i > 0) out += u'\t';
            // A null value adds nothing but its tab still stands, so the columns stay aligned. In
            // the output it cannot be told from an empty text.
            if (const FieldValue& value = walk.Field(i)) appendEscaped(out, *value);
        }
        out += u'\n';
        // Output goes out in pieces of roughly 64K characters, which bounds the memory a large
        // book needs. The test comes after a complete row, so a row is not split between two
        // writes, and the remainder is written after the loop.
        if (out.size() > 65536) {
            CliContext::Out(out);
            out.clear();
        }
    }
    CliContext::Out(out);
    return 0;
}

int cliHeader(CliContext& c) {
    if (!c.args.isEmpty()) return CliContext::Usage(QStringLiteral("header takes no arguments"));
    if (!c.OpenDatabase(kNoStoredRecord)) return 1;
    auto rs = c.station.db->OpenTable(kHeaderTable);
    rs->MoveFirst();
    QString out;
    // Escaping keeps each column on one line, even where a value contains line breaks.
    for (const QString& col : rs->Columns())
        out += col + u'\t' + escapeValue(rs->Text(col)) + u'\n';
    CliContext::Out(out);
    return 0;
}

namespace {

// One COLUMN=VALUE argument: the edit box of the column and the value. An empty text when
// it is fine, otherwise what is wrong with it.
QString boxValue(const QString& argument, const QString& command, BoxValue& into) {
    const int eq = int(argument.indexOf(u'='));
    // The first equals sign separates, so "A=b=c" gives column A and value "b=c". An argument
    // without one, or with nothing before it, is refused. An empty value is accepted.
    if (eq <= 0) return QStringLiteral("%1 takes COLUMN=VALUE arguments").arg(command);
    const QString column = argument.left(eq);
    for (int i = 0; i < kBoxCount; ++i) {
        if (column != QLatin1String(editBoxes()[size_t(i)].column)) continue;
        into = {i, argument.mid(eq + 1)};
        return {};
    }
    return QStringLiteral("%1 is not a column %2 can fill").arg(column, command);
}

// The boxes take no more than they accept at the window; said on stderr when one does not.
bool valuesFit(Station& s, const std::vector<BoxValue>& values) {
    for (const auto& [box, value] : values) {
        const BoxDef& def = editBoxes()[size_t(box)];
        // The extra fields have their lengths in the database's Header row, so this check must run
        // after OpenDatabase. A length that is empty or not a number converts to 0, and then just
        // an empty value fits.
        const int limit = box >= kFirstExtraBox
                              ? s.header.lengths[size_t(box - kFirstExtraBox)].toInt()
                              : def.maxLength;
        if (value.size() > limit) {
            CliContext::Err(QStringLiteral("%1 takes at most %2 characters")
                                .arg(QLatin1String(def.column))
                                .arg(limit));
            return false;
        }
    }
    return true;
}

bool allEmpty(const std::vector<BoxValue>& values) {
    // Also true for an empty list, so `add` without arguments gets the "Nothing to store" message.
    return std::all_of(values.begin(), values.end(),
                       [](const auto& v) { return v.second.isEmpty(); });
}

// Gives the lock back however the edit ends, as leaving the record does at the window.
struct LockGiver {
    Station& s;
    ~LockGiver() {
        // The test is needed because a successful save has already let the lock go by the time
        // this runs.
        if (s.recordLocked) Release_Lock(s);
    }
};

}  // namespace

int cliAdd(CliContext& c) {
    std::vector<BoxValue> values;
    // All arguments are parsed before the database is opened, so a wrong command line ends with 2
    // and touches nothing.
    for (const QString& a : c.args) {
        BoxValue v;
        if (const QString wrong = boxValue(a, QStringLiteral("add"), v); !wrong.isEmpty())
            return CliContext::Usage(wrong);
        values.push_back(v);
    }
    if (!c.OpenDatabase(kNoStoredRecord)) return 1;
    Station& s = c.station;
    if (!valuesFit(s, values)) return 1;
    New_Record(s);
    // The values go in after New_Record has set up the buffer and before the save reads it. When a
    // column is given twice, the later value wins.
    for (const auto& [box, value] : values) s.buffer.text[size_t(box)] = value;
    Save_Record(s);
    // label22 holds the number of the stored record, so an empty one after the save means that
    // nothing was stored. Only the case of all values empty is explained here; other refusals just
    // return 1.
    if (s.buffer.label22.isEmpty()) {
        if (allEmpty(values))
            CliContext::Err(QStringLiteral("Nothing to store: every field is empty"));
        return 1;
    }
    CliContext::Out(s.buffer.label22 + u'\n');
    return 0;
}

int cliEdit(CliContext& c) {
    const QString usage =
        QStringLiteral("edit takes NUMBER [--expect COLUMN=VALUE]... COLUMN=VALUE...");
    QString number;
    std::vector<BoxValue> expects, values;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        BoxValue v;
        if (a == QLatin1String("--expect")) {
            if (i + 1 >= c.args.size())
                return CliContext::Usage(QStringLiteral("--expect needs COLUMN=VALUE"));
            if (const QString wrong = boxValue(c.args[++i], QStringLiteral("edit"), v);
                !wrong.isEmpty())
                return CliContext::Usage(wrong);
            expects.push_back(v);
        } else if (number.isEmpty() && !a.contains(u'=')) {
            number = a;
        } else if (const QString wrong = boxValue(a, QStringLiteral("edit"), v); !wrong.isEmpty()) {
            return CliContext::Usage(wrong);
        } else {
            values.push_back(v);
        }
    }
    if (number.isEmpty() || values.empty()) return CliContext::Usage(usage);
    if (recordNumberArgument(number) < 0)
        return CliContext::Usage(QStringLiteral("%1 is not a record number").arg(number));
    if (!c.OpenDatabase(onlyRecord(number))) return 1;
    Station& s = c.station;
    if (!valuesFit(s, values)) return 1;
    if (!showRecordNumbered(c, number)) return 1;
    // The caller's screen showed the expected values: when the file holds something else,
    // the lock finds the screen stale and asks to refresh it, which is answered No.
    for (const auto& [box, value] : expects) {
        // Both copies are set, the current text and the text last shown. Setting one alone would
        // make the box look as if the user had changed it. The values are trimmed before they are
        // compared.
        s.buffer.text[size_t(box)] = trimSpaces(value);
        s.buffer.shown[size_t(box)] = trimSpaces(value);
    }
    // Must exist before the lock is taken, so that each return below gives the lock back.
    const LockGiver giver{s};
    // The first keystroke takes the lock. The key goes into a box no --expect names, since
    // the keystroke's own box is left out of the stale check; with none left, every box is
    // compared.
    int keyBox = -1;
    // If A is expected and A and B are changed, the key goes into B, so that A is still compared.
    // The box found here is one of those in `values`, so whatever the key leaves in its text is
    // overwritten before the save.
    for (const auto& [box, value] : values) {
        const bool expected = std::any_of(expects.begin(), expects.end(),
                                          [b = box](const auto& e) { return e.first == b; });
        if (!expected) {
            keyBox = box;
            break;
        }
    }
    int key = 'A';
    if (keyBox >= 0) {
        Key_Press(s, keyBox, key);
    } else {
        Lock_Record(s, key, QString());
    }
    // Refused with a notice, or a stale screen whose refresh question was answered No.
    auto refused = [&] {
        if (!c.Failed()) CliContext::Err(c.ui.LastText());
        return 1;
    };
    if (!s.recordLocked) return refused();
    // Filled in after the lock is held, since the stale check has to see the shown values and not
    // the new ones.
    for (const auto& [box, value] : values) s.buffer.text[size_t(box)] = value;
    if (!Buffer_Has_Data(s)) {
        CliContext::Err(QStringLiteral("Nothing to store: every field is empty"));
        return 1;
    }
    // The number of messages so far. If it is unchanged after the save, the save was refused
    // silently, and the code below must supply the reason.
    const size_t saidBefore = c.ui.said.size();
    Save_Record(s);
    // A save that wrote the row leaves no lock; a refused one keeps it until the giver.
    if (s.recordLocked || s.buffer.label22.isEmpty() || c.Failed()) {
        // Refused without a word: a station of the same tag changed the record since it was
        // shown, into what this edit would write. The compare-and-set lost all the same.
        if (c.ui.said.size() == saidBefore && !c.Failed()) {
            CliContext::Err(kRowChangedQuestion);
            return 1;
        }
        return refused();
    }
    return 0;
}

int cliDelete(CliContext& c) {
    if (c.args.size() != 1) return CliContext::Usage(QStringLiteral("delete takes NUMBER"));
    // A malformed number is a wrong command line and ends with 2. A well-formed number without a
    // record ends with 1, after the database has been searched.
    const QString number = c.args.front();
    if (recordNumberArgument(number) < 0)
        return CliContext::Usage(QStringLiteral("%1 is not a record number").arg(number));
    if (!c.OpenDatabase(onlyRecord(number))) return 1;
    if (!showRecordNumbered(c, number)) return 1;
    // Running the command is the user pressing Delete: the button asks nothing.
    Delete_Record(c.station);
    return c.Failed() ? 1 : 0;
}

int cliCopy(CliContext& c) {
    QString from, to;
    for (int i = 0; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        // Points at the variable the next word belongs to, or is null for an unknown word. Since
        // both locations come from these options, the settings file and --dir play no part in a
        // copy.
        QString* into = a == QLatin1String("--from") ? &from
                        : a == QLatin1String("--to") ? &to
                                                     : nullptr;
        if (!into || i + 1 >= c.args.size())
            return CliContext::Usage(QStringLiteral("copy takes --from LOCATION --to LOCATION"));
        *into = c.args[++i];
    }
    if (from.isEmpty() || to.isEmpty())
        return CliContext::Usage(QStringLiteral("copy takes --from LOCATION --to LOCATION"));
    auto location = [](const QString& l) { return Location(l).Absolute(); };
    // Errors are caught here and not left to runCliCommand, because the progress bar's line has to
    // be ended before a message is written. Both handlers fall through to the final return of 1.
    try {
        const int64_t copied =
            copyDatabase(location(from), location(to), [&c](int64_t done, int64_t total) {
                c.Progress(QStringLiteral("Copying"), done, total);
            });
        c.EndProgress();
        CliContext::Out(QStringLiteral("%1 Records Copied\n").arg(copied));
        return 0;
    } catch (const CopyRefused& e) {
        c.EndProgress();
        CliContext::Err(e.text());
    } catch (const DbError& e) {
        c.EndProgress();
        CliContext::Err(
            QStringLiteral("Error Number : %1\n%2").arg(e.number()).arg(e.description()));
    }
    return 1;
}

int cliLocks(CliContext& c) {
    bool clear = false;
    for (const QString& a : c.args) {
        if (a == QLatin1String("--clear"))
            clear = true;
        else
            return CliContext::Usage(QStringLiteral("locks takes only --clear"));
    }
    // Only the locked records: the cost follows the locks, not the book. Whether there are
    // any is asked first, through the index of locked records; most books have none.
    const QString locked = QStringLiteral("Locked_Flag <> ''");
    if (!c.OpenDatabase(kNoStoredRecord)) return 1;
    // The second open replaces the empty selection with the locked records. It is skipped when
    // there are none, and the code below then works on no rows. Each open loads the settings
    // again, so the command-line options still hold.
    if (anyRecordLocked(*c.station.db) && !c.OpenDatabase(locked)) return 1;
    if (clear) {
        const int wiped = clearAllLocks(c.station);
        if (c.Failed()) {
            // The count is a completion text: a clear that failed prints none, but says
            // what it did and which locks stand now.
            if (wiped > 0)
                CliContext::Err(
                    QStringLiteral("vantrope: %1 record lock(s) were wiped before the failure")
                        .arg(wiped));
            // Without this inner handler, a second database error would reach runCliCommand and be
            // printed on top of the failure already reported.
            try {
                const QStringList left = lockedRecordLines(c.station);
                if (!left.isEmpty())
                    CliContext::Err(QStringLiteral("vantrope: the locks that stand:\n") +
                                    left.join(u'\n'));
            } catch (const DbError&) {
                // The failure has been said; the list cannot be read.
            }
            return 1;
        }
        CliContext::Out(QString::number(wiped) + u'\n');
        return 0;
    }
    const QStringList lines = lockedRecordLines(c.station);
    // With no locks nothing is printed, not even an empty line, and the status is still 0.
    if (!lines.isEmpty()) CliContext::Out(lines.join(u'\n') + u'\n');
    return 0;
}

}  // namespace vt
