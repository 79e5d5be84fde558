#pragma once

// Importing addresses: the Import dialog's rules, the delimited and fixed-length imports.
// The window's dialogs and the command line both call these.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/write_turns.h"
#include "transfer/delimited_file.h"

class QFile;

namespace vt {

class Station;
class TextEncoding;

// ---- the Import dialog -----------------------------------------------------------------

inline const QString kFixedLengthFormat = QStringLiteral("Fixed Length");
inline const QString kTextDelimitedFormat = QStringLiteral("Text Delimited");
inline const QString kImportChooserTitle = QStringLiteral("Import Data To Vantrope");
inline const QString kNoImportFileMessage =
    QStringLiteral("You Must Select A File To Import Data From");
inline const QString kNoFormatMessage = QStringLiteral("A File Format Must Be Selected");

// The format box's list, in order.
QStringList importFormats();
// The extension rule: the format the file name's ending asks for, or `current`.
QString formatForFile(const QString& fileName, const QString& current);
// "Unable To Open NAME" and "Please Re-Enter Filename" on two lines.
QString unableToOpenMessage(const QString& fileName);

// The one check every import makes on its source before reading a byte: opens it without
// waiting (a pipe with no writer, a device) and keeps it only when it is a regular file,
// links followed, and neither the open database nor one of its journals (an import would
// read what it writes). The descriptor (the caller's to close), or -1; the caller says
// unableToOpenMessage. The second form puts it into `file`, which closes it.
int openImportSource(const Station& station, const QString& fileName);
bool openImportSource(const Station& station, const QString& fileName, QFile& file);

struct ExternalHandOver;

// What OK of the Import dialog does once the file name box is filled: proves the file can
// be read, then hands over. Returns false (after the message) when the dialog stays open.
// `fixed` and `delimited` show the next dialog; `external` gets the opened database file
// of the five database formats (a file that does not open as its format gets its message
// instead, and the dialog stays open).
// `encoding` is the user's choice for a database format's text (nullptr: as the table says).
bool importOk(Station& station, const QString& fileName, const QString& format,
              const std::function<void()>& fixed, const std::function<void()>& delimited,
              const std::function<void(ExternalHandOver&)>& external = {},
              const std::shared_ptr<const TextEncoding>& encoding = nullptr);

// The encodings the Import and Export dialogs offer, the default first; the command line
// takes any name the system knows.
QStringList encodingChoices();

// ---- shared by both text imports -------------------------------------------------------

inline const QString kDiscardField = QStringLiteral("{Discard Field}");
inline const QString kDiscard = QStringLiteral("{Discard}");
inline const QString kFullname = QStringLiteral("Fullname");

// The target lists: the standard targets (edition names for suburb, state and postcode),
// the captions of the extra fields in use, and the discard entry last.
QStringList delimitedTargets(const Station& station);
QStringList fixedTargets(const Station& station);

// What an import did. Refused: a check failed before anything was read (its message was
// shown). DiskFull and Failed: stopped part-way after its message; what was committed
// before stays. Completed: the count message was shown.
struct ImportOutcome {
    enum class Result { Completed, Refused, DiskFull, Failed };
    Result result = Result::Refused;
    long long imported = 0;
};

// Called with the running count (Label4) as records are stored.
using ImportCount = std::function<void(long long)>;

inline const QString kImportProgressPrefix = QStringLiteral("Importing Data (");

// A transaction of imported records is committed once it has been open this long, then
// waiting stations get their turn.
inline constexpr int kImportCommitMs = kWriteTurnMs;
inline constexpr int kImportGapMs = kWriteGapMs;

// ---- delimited import ------------------------------------------------------------------

// "Field 07 - Surname".
QString mappingEntry(int number, const QString& target);
// Add: the selected targets appended in the order given, each (but the discard entry) only
// when not mapped yet. Remove: the entry at `index` taken out and the rest renumbered.
QStringList addMapping(const QStringList& entries, const QStringList& selected);
QStringList removeMapping(const QStringList& entries, int index);
// The target part of an entry (from its twelfth character on).
QString mappingTarget(const QString& entry);

inline const QString kNoFieldDelimiterMessage = QStringLiteral("A Field Delimiter Must Be Entered");
QString notATextFileMessage(const QString& fileName);

// The whole import: every line of `fileName` stored as a new record by the mapping
// (`targets`, one per value position). The file is read in `encoding`, or (nullptr) as
// UTF-8 when all of it is, else as Windows-1252. With `header` the first line that is not
// blank holds column names and is not stored.
ImportOutcome Import_Delimited(Station& station, const QString& fileName,
                               const QStringList& targets, const QString& fieldDelimiter,
                               const QString& textDelimiter, const ImportCount& onCount = {},
                               const std::shared_ptr<const TextEncoding>& encoding = nullptr,
                               bool header = false);

// How many records the dialogs show before importing.
inline constexpr int kPreviewRecords = 5;

// The first records of a delimited file read and split exactly as the import reads them
// (blank lines passed over), each with every value it holds. With `header` the column
// names come apart in `headings`. Empty when the file cannot be read or holds a NUL.
struct DelimitedSample {
    QStringList headings;
    QList<QStringList> rows;
};
DelimitedSample sampleDelimited(const Station& station, const QString& fileName,
                                const QString& fieldDelimiter, const QString& textDelimiter,
                                bool header, int count = kPreviewRecords,
                                const std::shared_ptr<const TextEncoding>& encoding = nullptr);

// The mapping a file's column names suggest: for each column the target whose name or
// common spreadsheet or mail-program heading it matches, ignoring case, spaces and
// punctuation ("Last Name" is Surname, "E-mail Address" an extra field captioned E-mail),
// each target at most once (its first column), kDiscardField for a column that matches
// none; columns after the last match are left out.
QStringList headingTargets(const Station& station, const QStringList& headings);

// ---- fixed-length import ---------------------------------------------------------------

inline const QString kAlreadySelectedMessage = QStringLiteral("This Has Already Been Selected");
inline const QString kNumberMustBeEnteredMessage = QStringLiteral("A Number Must Be Entered");
inline const QString kNumericOnlyMessage = QStringLiteral("Enter A Numeric Value Only");
inline const QString kRecordLengthMissingMessage =
    QStringLiteral("A Record Length Must Be Entered");
inline const QString kRecordLengthNumericMessage =
    QStringLiteral("The Record Length Must Be Numeric");
inline const QString kLengthsDifferMessage =
    QStringLiteral("Field Lengths Must Equal Record Lengths");

// The numeric value of a text as the program reads typed numbers: leading spaces, a sign
// and the digits that follow; 0 when it does not start with a number ("12ab" is 12).
long long numericValue(const QString& text);

// Layout entries: "N<TAB>TARGET<TAB>WIDTH".
QString layoutEntry(int number, const QString& target, const QString& width);
struct LayoutParts {
    QString number, target, width;
};
LayoutParts Split_Layout_Entry(const QString& entry);
bool layoutHasTarget(const QStringList& entries, const QString& target);

// Field_Len: the prompt for a target, and the check of what was typed (the empty text
// when it is accepted). `clearBox` is set when the box is to be emptied.
QString fieldLenPrompt(const QString& target);
QString fieldLenProblem(const QString& typed, bool& clearBox);

// OK of Import_Fixed: the record length and layout checks (messages shown; false when
// they fail, `clearLength` set when the length box is to be emptied), then the import.
// The file is read in `encoding` (nullptr: Windows-1252); in an encoding of more than one
// byte per character the record length and widths count characters. Values holding bytes
// the encoding does not define are counted in the completion message.
ImportOutcome Import_Fixed(Station& station, const QString& fileName, const QString& recordLength,
                           const QStringList& layout, const ImportCount& onCount = {},
                           bool* clearLength = nullptr,
                           const std::shared_ptr<const TextEncoding>& encoding = nullptr);

// The fields of a block by the layout's widths, counted in characters (one outside the
// Basic Multilingual Plane is one); a field beyond the block's end is empty, one cut by it
// holds what is there. What is left after the last width comes last when `rest` is set.
QStringList cutFixedFields(const QString& block, const QList<long long>& widths, bool rest);

// The first records of a fixed-length file cut by the layout so far, as the import cuts
// them: blocks of the record length, or the file's lines while no record length is given.
// Each row holds one field per layout entry and then the rest of its block. Empty when
// the file cannot be read or holds a NUL.
QList<QStringList> sampleFixed(const Station& station, const QString& fileName,
                               const QString& recordLength, const QStringList& layout,
                               int count = kPreviewRecords,
                               const std::shared_ptr<const TextEncoding>& encoding = nullptr);

}  // namespace vt
