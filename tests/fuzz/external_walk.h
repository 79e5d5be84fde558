#pragma once

// Reads all that an external source offers, the way an import would: open it, list its
// tables, each table's columns, and every row. Shared by the fuzz driver and the
// regression test that replays the inputs the driver found.

#include <QString>
#include <QStringList>

#include "transfer/external_source.h"

namespace vt::test {

using OpenExternal = std::unique_ptr<ExternalSource> (*)(const QString&, QString*);

struct ExternalWalk {
    bool opened = false;
    int tables = 0;
    long long rows = 0;
    bool failed = false;  // a table's columns or rows stopped on an Error()
    bool rowsBeyondCap = false;
};

// `rowCap` guards the walker itself: a reader that never ends a walk shows up as a row
// count beyond it.
inline ExternalWalk walkExternal(OpenExternal open, const QString& path,
                                 long long rowCap = 50'000'000) {
    ExternalWalk walk;
    QString error;
    std::unique_ptr<ExternalSource> source = open(path, &error);
    if (!source) return walk;
    walk.opened = true;
    for (const QString& table : source->Tables()) {
        ++walk.tables;
        const QStringList columns = source->Columns(table);
        if (columns.isEmpty()) {
            walk.failed = true;
            continue;
        }
        std::unique_ptr<ExternalRows> rows = source->Rows(table);
        if (!rows) {
            walk.failed = true;
            continue;
        }
        ExternalRow row;
        while (rows->Next(row)) {
            if (row.size() != static_cast<std::size_t>(columns.size())) walk.failed = true;
            if (++walk.rows > rowCap) {
                walk.rowsBeyondCap = true;
                return walk;
            }
        }
        if (!rows->Error().isEmpty()) walk.failed = true;
    }
    return walk;
}

}  // namespace vt::test
