#pragma once

// The files the export and the mail-merge write: the checks on the typed path, the
// overwrite question, and a writer that builds the new file beside the old one and puts it
// in place only when it is complete.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "store/database_file.h"

namespace vt {

class Station;
class KeysetWalk;
class DbError;

// What OK did: refused with the dialog left open (focus says where the user goes back
// to), or ran to the end or to a reported failure (the dialog closes).
struct TransferOutcome {
    enum class Result { Refused, Written, Failed };
    enum class Focus { None, Path, Fields };
    Result result = Result::Refused;
    Focus focus = Focus::None;
    long long written = 0;  // records in the file
};

// What the dialog does while the file is written.
struct TransferHooks {
    std::function<void(bool enabled)> setEnabled;
    std::function<void(long long done, long long total)> progress;
};

inline const QString kNoOutputFilenameMessage =
    QStringLiteral("An Output Filename Must Be Specified");

// The part of a typed path after its last "/" (the whole text when there is none).
QString fileNamePart(const QString& path);

// The overwrite question for a path as typed.
QString overwriteQuestion(const QString& path);

// The checks OK makes on the typed path before anything is written: an empty name, the
// open database, a path that cannot be a file, and an existing file (the question). Says
// what it refuses with; returns true when the file may be written.
bool outputPathAccepted(Station& station, const QString& path);

// Text in Windows-1252, one byte per character; a character without a byte is "?".
QByteArray toWindows1252(const QString& text);

// Characters of a text (a character outside the Basic Multilingual Plane counts once).
qsizetype characterCount(const QString& text);

// Cut to `width` characters, or padded on the right with spaces up to it.
QString fitToWidth(const QString& text, int width);

// Writes a new file under a temporary name in the target's folder and renames it over the
// target on Commit, so that the chosen name shows either the old file or the whole new one.
// Failures throw DbError with the file-system numbers the messages know (61 disk full,
// 70 write-protected, 76 path not found) or a generic number with the system's text.
class OutputFile {
  public:
    explicit OutputFile(const QString& target);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const QByteArray& bytes);
    void Write(const char* data, qsizetype size);
    // Flushes, makes the new file durable and puts it under the target name.
    void Commit();

  private:
    void flush();
    QString target_, temp_;
    int fd_ = -1;
    QByteArray buffer_;
    bool committed_ = false;
};

// The part both writers share while the file is written: the dialog disabled and the
// hourglass on, the progress bar, window events let run after each record, and at the end
// the completion count or the reported failure.
class TransferRun {
  public:
    TransferRun(Station& station, const TransferHooks& hooks, QString routine);
    ~TransferRun();  // puts the dialog back when something unexpected unwinds through
    TransferRun(const TransferRun&) = delete;
    TransferRun& operator=(const TransferRun&) = delete;

    // One record written: the bar moves when its percentage does; events run.
    void Step(KeysetWalk& walk);
    // The bar at 100%, the file put in place.
    void Finish(OutputFile& out);
    // Says the failure as the routine's own (not fatal); the dialog is enabled again.
    // Returns the outcome: failed, with the records written so far.
    TransferOutcome Fail(const DbError& error);
    // Back to the record that was on show, read afresh; a blank new record when none was.
    void ReturnToRecord();
    // "N Records Written To NAME" and `note`, the dialog enabled again. Returns the
    // outcome: written.
    TransferOutcome Done(const QString& path, const QString& note = {});

    long long written = 0;
    long long total = 0;  // the record count the window shows

  private:
    void restore();
    Station& station_;
    const TransferHooks& hooks_;
    QString routine_;
    long long shownNumber_ = 0;
    long long lastPercent_ = -1;
    bool restored_ = false;
};

}  // namespace vt
