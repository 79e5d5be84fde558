#pragma once

// Reading another product's database file: an Access database of several tables, or a
// one-table dBASE, FoxPro or Paradox file. One implementation per family, each over a
// library that knows the format; the external import only sees this interface.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vt {

class TextEncoding;

// One row of a source table: one value per column, in column order; nullopt is Null.
using ExternalRow = std::vector<std::optional<QString>>;

// A walk over the rows of one table, first to last. Records a format marks deleted are
// never returned.
class ExternalRows {
  public:
    virtual ~ExternalRows() = default;
    // The next row into `row`; false at the end or on a failure (then Error() says what).
    virtual bool Next(ExternalRow& row) = 0;
    // Empty unless the walk stopped on a failure: a damaged file, a memo that cannot be
    // read.
    virtual QString Error() const = 0;
    // How far the walk has come: done and total in a unit of the reader's choosing (rows,
    // bytes); {0, 0} when it cannot tell. Only the progress strip uses it.
    virtual std::pair<qint64, qint64> Progress() const { return {0, 0}; }
};

class ExternalSource {
  public:
    virtual ~ExternalSource() = default;
    // The user tables in the file's order (system tables left out); a one-table file
    // gives its one table.
    virtual QStringList Tables() = 0;
    // The columns of `table` in table order; empty with Error() set when it cannot be read.
    virtual QStringList Columns(const QString& table) = 0;
    // A walk over `table`'s rows; nullptr with Error() set when it cannot be opened.
    virtual std::unique_ptr<ExternalRows> Rows(const QString& table) = 0;
    virtual QString Error() const = 0;
    // A file beside the table that `columns` need and that cannot be read (a memo file);
    // empty when they need none or it is there. Their values read as Null meanwhile.
    virtual QString MissingFile(const QStringList& columns) const {
        (void)columns;
        return QString();
    }
};

// Opens `path` as `format`, one of the Import dialog's database format texts ("Microsoft
// Access", "FoxPro version 2.0", "FoxPro version 2.5", "dBASE III", "dBASE IV",
// "Paradox"). nullptr when the file cannot be read as that format; `error` (when given)
// then says why, for the log, never for the user's message. `encoding`, when given, is the
// user's word on the text's encoding and wins over the table's own mark (dBASE, FoxPro and
// Paradox; Access files hold Unicode).
std::unique_ptr<ExternalSource> openExternalSource(
    const QString& format, const QString& path, QString* error = nullptr,
    std::shared_ptr<const TextEncoding> encoding = nullptr);

// One per family; openExternalSource picks among them.
std::unique_ptr<ExternalSource> openDbfSource(const QString& path, QString* error);
std::unique_ptr<ExternalSource> openDbfSource(const QString& path, QString* error,
                                              std::shared_ptr<const TextEncoding> encoding);
std::unique_ptr<ExternalSource> openAccessSource(const QString& path, QString* error);
std::unique_ptr<ExternalSource> openParadoxSource(const QString& path, QString* error);
std::unique_ptr<ExternalSource> openParadoxSource(const QString& path, QString* error,
                                                  std::shared_ptr<const TextEncoding> encoding);

// The Access and Paradox readers live in a part of their own with the libraries they read
// through, loaded by the first openExternalSource that needs it; loading it, or linking it
// in, registers them.
struct ForeignReaders {
    std::unique_ptr<ExternalSource> (*openAccess)(const QString& path, QString* error);
    std::unique_ptr<ExternalSource> (*openParadox)(const QString& path, QString* error,
                                                   std::shared_ptr<const TextEncoding> encoding);
};
void registerForeignReaders(const ForeignReaders& readers);

}  // namespace vt
