#pragma once

// What a database holds, read back for a test through the station's own connection: the
// stored records and a Header value.

#include <QString>
#include <map>

#include "platform/engine.h"
#include "store/station.h"

namespace vt::test {

// One stored record: column name to value.
using StoredRow = std::map<QString, QString>;

// Every stored record by number, as the station's database reads them.
inline std::map<long long, StoredRow> storedRows(Station& s) {
    std::map<long long, StoredRow> rows;
    auto rs = s.db->OpenRecordset(QStringLiteral("SELECT * FROM Records"));
    if (rs->RecordCount() == 0) return rows;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        StoredRow r;
        for (const QString& c : rs->Columns()) r[c] = rs->Text(c);
        rows[r[QStringLiteral("Record_Number")].toLongLong()] = r;
    }
    return rows;
}

// A column of the Header row as the file holds it now.
inline QString headerValue(Station& s, const char* column) {
    auto rs = s.db->OpenRecordset(QStringLiteral("SELECT * FROM Header"));
    rs->MoveFirst();
    return rs->Text(QLatin1String(column));
}

}  // namespace vt::test
