#pragma once

// Delimited text: records of values separated by a field delimiter, each value optionally
// wrapped in a text delimiter as a CSV writer wraps it. Kept apart from the database so
// that the fuzz driver reads files exactly as the import does.

#include <QString>
#include <QStringList>

namespace vt {

class TextLineReader;

// What a line end inside a quoted value becomes in the record's text.
inline const QString kValueLineBreak = QStringLiteral("\r\n");

// The values of one record for `count` mapping entries: quoted values as a CSV writer makes
// them (a doubled quote is one), plain values up to the next field delimiter, missing
// values empty. A quote that never closes runs to the end of the text. A negative count
// takes every value the line holds.
QStringList splitDelimitedLine(const QString& line, QChar fieldDelimiter,
                               const QString& textDelimiter, int count);

// The records of a file, one line each, except that a quoted value goes on over line ends
// to its closing quote: the lines are joined by kValueLineBreak. When the file ends before
// that quote, the line where it opened is a record of its own (the quote closing at its
// end) and reading goes on with the next line, so one stray quote never swallows the rest
// of the file. Every byte is read at most twice.
class DelimitedReader {
  public:
    DelimitedReader(TextLineReader& lines, QChar fieldDelimiter, const QString& textDelimiter);
    // The next record's text; false at the end of the file or when reading failed (the
    // line reader's Failed() tells).
    bool Next(QString& record);

  private:
    TextLineReader& lines_;
    QChar d_, q_;
    bool quoting_;
    // Set once a quote ran to the end of the file: any later one would too (see .cpp).
    bool unclosedToEnd_ = false;
};

}  // namespace vt
