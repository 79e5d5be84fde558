#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

#include "platform/ui.h"
#include "store/station.h"

namespace vt {

// One run of `vantrope COMMAND`: the station it works on, its options and its output.
class CliContext {
  public:
    CliContext();
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;

    // Questions are answered No. Completion texts (the information icon) go to stdout;
    // every other message with one OK button is a notice, refusal or failure: it goes to
    // stderr and the command exits 1 whatever it returns.
    ScriptedUi ui;
    Station station;
    QStringList args;  // what is left after the common options
    QString dir;       // --dir, or empty for NetworkPath32
    bool overwrite = false;

    // Reads the settings as the window does at start-up, applies the overrides and opens
    // the database; false (with the program's message on stderr) when it cannot be opened.
    // `only`: criteria for the rows the command needs; the cost of opening then does not
    // grow with the book. Empty: the cursor over every record, in the sort order.
    bool OpenDatabase(const QString& only = {});
    // Network_Path for the run without opening anything.
    void LoadSettings();

    static void Out(const QString& text);  // stdout, as it stands
    static void Err(const QString& text);  // stderr, one line
    // Usage error: message on stderr, exit status 2.
    static int Usage(const QString& message);
    // Draws a progress bar on stderr when it is a terminal.
    void Progress(const QString& prefix, long long done, long long total);
    void EndProgress();

    QString nameFormat, addressFormat, sortColumn;  // overrides, empty when not given

    // True once the program has said a notice, refusal or failure during this run.
    bool Failed() const { return failures_ > 0; }

  private:
    bool progressShown_ = false;
    QByteArray progressLine_;  // the bar as last drawn
    int failures_ = 0;
};

int runCli(const QStringList& arguments);
// Runs `run` with the common options of every command taken from `arguments` (the first
// being the command's name): for commands whose code lives above this library.
int runCliCommand(const QStringList& arguments, int (*run)(CliContext&));
bool isCliCommand(const QString& word);

// `vantrope --help`: every command with one line each. `vantrope --version`: one line.
QString usageText();
QString versionText();

// An edit box (index into editBoxes) and the value a command puts into it.
using BoxValue = std::pair<int, QString>;

// The commands; each runs the same code as the window's own dialog or menu entry.
int cliCreate(CliContext& c);
int cliRecords(CliContext& c);
int cliHeader(CliContext& c);
int cliAdd(CliContext& c);
int cliLocks(CliContext& c);
int cliCopy(CliContext& c);
int cliList(CliContext& c);
int cliFind(CliContext& c);
int cliEnhance(CliContext& c);
int cliLookup(CliContext& c);
int cliImport(CliContext& c);
int cliExport(CliContext& c);
int cliMailmerge(CliContext& c);
int cliPrint(CliContext& c);  // in the printing part (main.cpp)
int cliEdit(CliContext& c);
int cliDelete(CliContext& c);

// A record number as a command takes it: digits only. -1 when it is not one.
// Criteria for a cursor of the one record numbered `number` (a checked record number); one
// of no stored records is the open path's kNoStoredRecord.
QString onlyRecord(const QString& number);
long long recordNumberArgument(const QString& text);
// Puts the record numbered `number` on show as the window shows it: the cursor on its row
// and the boxes filled from it. False, with the message said, when no record has it. The
// database must be open.
bool showRecordNumbered(CliContext& c, const QString& number);
inline const QString kNoRecordNumbered = QStringLiteral("There Is No Record Numbered ");

// `print` draws pages and so needs the window system's fonts: its part runs it under a
// QGuiApplication, on the offscreen platform when there is no display.
void useOffscreenWithoutDisplay();

// A value as `records` prints it: backslash, tab, CR and LF escaped.
QString escapeValue(const QString& value);

}  // namespace vt
