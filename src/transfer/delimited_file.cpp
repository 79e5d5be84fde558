#include "transfer/delimited_file.h"

#include "transfer/text_file.h"

namespace vt {

namespace {

// Whether a line leaves a quoted value open at its end, starting inside one or not. The
// same walk as splitDelimitedLine's over every value of the line, whatever the mapping
// takes: where a record ends never depends on how many values are mapped.
bool endsInsideQuote(const QString& line, QChar d, QChar q, bool inside) {
    const qsizetype n = line.size();
    const QChar* s = line.constData();
    qsizetype i = 0;
    if (!inside && n > 0 && s[0] == q) {
        inside = true;
        i = 1;
    }
    for (;;) {
        if (inside) {
            for (;;) {
                if (i >= n) return true;
                if (s[i] == q) {
                    if (i + 1 < n && s[i + 1] == q) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            inside = false;
        }
        while (i < n && s[i] != d) ++i;  // the rest of the value is plain
        if (i >= n) return false;
        ++i;  // a new value starts after the delimiter
        inside = i < n && s[i] == q;
        if (inside)
            ++i;
        else if (i >= n)
            return false;
    }
}

}  // namespace

QStringList splitDelimitedLine(const QString& line, QChar d, const QString& textDelimiter,
                               int count) {
    QStringList values;
    if (count >= 0) values.reserve(count);
    const qsizetype n = line.size();
    const QChar* s = line.constData();
    const bool quoting = !textDelimiter.isEmpty();
    const QChar q = quoting ? textDelimiter[0] : QChar();
    qsizetype pos = 0;
    bool rest = true;  // something (possibly empty) is left of the line
    for (int entry = 0; count < 0 ? rest : entry < count; ++entry) {
        if (!rest) {
            values << QString();
            continue;
        }
        QString value;
        if (quoting && pos < n && s[pos] == q) {
            // A quoted value: runs to the first q that is not doubled.
            qsizetype i = pos + 1;
            bool closed = false;
            while (i < n) {
                if (s[i] == q) {
                    if (i + 1 < n && s[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += s[i++];
            }
            if (!closed) {
                rest = false;
            } else {
                // What lies between the closing q and the next delimiter is kept as it is.
                qsizetype j = i;
                while (j < n && s[j] != d) ++j;
                value += QStringView(s + i, j - i);
                if (j < n)
                    pos = j + 1;
                else
                    rest = false;
            }
        } else {
            qsizetype j = pos;
            while (j < n && s[j] != d) ++j;
            value = QString(s + pos, j - pos);
            if (j < n)
                pos = j + 1;
            else
                rest = false;
            if (quoting && value.endsWith(q)) value.chop(1);
        }
        values << value;
    }
    return values;
}

DelimitedReader::DelimitedReader(TextLineReader& lines, QChar fieldDelimiter,
                                 const QString& textDelimiter)
    : lines_(lines),
      d_(fieldDelimiter),
      q_(textDelimiter.isEmpty() ? QChar() : textDelimiter[0]),
      quoting_(!textDelimiter.isEmpty()) {}

bool DelimitedReader::Next(QString& record) {
    if (!lines_.ReadLine(record)) return false;
    if (!quoting_ || unclosedToEnd_ || !endsInsideQuote(record, d_, q_, false)) return true;
    // A quoted value goes on past this line. Find its end by walking the lines once without
    // keeping them, then read them again into the record, so that a stray quote costs no
    // memory for the rest of the file.
    const qint64 resume = lines_.Position();
    QString line;
    long long more = 0;
    bool closed = false;
    while (lines_.ReadLine(line)) {
        ++more;
        if (!endsInsideQuote(line, d_, q_, true)) {
            closed = true;
            break;
        }
    }
    if (lines_.Failed() || !lines_.Seek(resume)) return false;
    // Every line end after the opening line was inside the quote. A later record that runs
    // over a line end is inside a quote there too, in the same state from then on, so it
    // would reach the end of the file the same way: no walk is needed for it again.
    if (!closed) {
        unclosedToEnd_ = true;
        return true;
    }
    for (long long i = 0; i < more; ++i) {
        if (!lines_.ReadLine(line)) return false;
        record += kValueLineBreak;
        record += line;
    }
    return true;
}

}  // namespace vt
