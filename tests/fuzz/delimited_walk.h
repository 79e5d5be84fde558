#pragma once

// Reads a delimited file the way the import does, checking what must hold for any bytes:
// every record is whole lines of the file in order, every split gives one value per entry,
// and no value keeps a line break once written as one line. Shared by the fuzz driver and
// the test that replays what it found.

#include <QString>
#include <QStringList>

#include "transfer/delimited_file.h"
#include "transfer/text_file.h"

namespace vt::test {

struct DelimitedWalk {
    bool opened = false;
    long long records = 0;
    QString broken;  // what did not hold; empty when all did
};

inline DelimitedWalk walkDelimited(const QString& path, QChar d, const QString& q, int count) {
    DelimitedWalk walk;
    TextLineReader lines, plain;
    if (!lines.Open(path) || !plain.Open(path)) return walk;
    walk.opened = true;
    DelimitedReader reader(lines, d, q);
    QString record, line;
    while (reader.Next(record)) {
        ++walk.records;
        for (const QString& part : record.split(kValueLineBreak)) {
            if (!plain.ReadLine(line) || line != part) {
                walk.broken =
                    QStringLiteral("record %1 is not the file's next lines").arg(walk.records);
                return walk;
            }
        }
        const QStringList values = splitDelimitedLine(record, d, q, count);
        if (values.size() != count) {
            walk.broken = QStringLiteral("record %1 split into %2 values for %3 entries")
                              .arg(walk.records)
                              .arg(values.size())
                              .arg(count);
            return walk;
        }
        for (const QString& v : values) {
            const QString one = lineBreaksAsSpaces(v);
            if (one.contains(u'\r') || one.contains(u'\n')) {
                walk.broken =
                    QStringLiteral("a line break survived in record %1").arg(walk.records);
                return walk;
            }
        }
    }
    if (lines.Failed())
        walk.broken = QStringLiteral("reading failed");
    else if (plain.ReadLine(line))
        walk.broken = QStringLiteral("lines left after the last record");
    else if (lines.Position() != lines.Size())
        walk.broken = QStringLiteral("bytes left unread");
    return walk;
}

}  // namespace vt::test
