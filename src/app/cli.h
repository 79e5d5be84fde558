#pragma once

#include <QString>
#include <QStringList>
#include <memory>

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
    bool OpenDatabase();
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

int Run_Cli(const QStringList& arguments);
bool Is_Cli_Command(const QString& word);

// `vantrope --help`: every command with one line each. `vantrope --version`: one line.
QString Usage_Text();
QString Version_Text();

// The commands; each runs the same code as the window's own dialog or menu entry.
int Cli_Create(CliContext& c);
int Cli_Records(CliContext& c);
int Cli_Header(CliContext& c);
int Cli_Add(CliContext& c);
int Cli_Locks(CliContext& c);
int Cli_List(CliContext& c);
int Cli_Find(CliContext& c);
int Cli_Enhance(CliContext& c);
int Cli_Lookup(CliContext& c);
int Cli_Import(CliContext& c);
int Cli_Export(CliContext& c);
int Cli_Mailmerge(CliContext& c);

// A value as `records` prints it: backslash, tab, CR and LF escaped.
QString Escape_Value(const QString& value);

}  // namespace vt
