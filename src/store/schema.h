#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace vt {

class Station;

inline const QString kNotUsed = QStringLiteral("#NOT USED#");

// The six statements that build a new database, in the order they run. Captions and
// lengths are the extra fields' as the create form left them.
QStringList creationStatements(const std::array<QString, 10>& captions,
                               const std::array<QString, 10>& lengths);

// Hands out the next record number. n = 0 on entry means a first attempt (the count goes
// up too); n > 0 a retry after a duplicate number (only the number advances). The
// counters move in one short transaction in the file, so stations adding at once never
// share a number nor lose a count; the station's Header copy then shows the file.
void Allocate_Record_Number(Station& station, QString& n);

// Lowers Record_Count by one in the file after a deletion, the same way.
void lowerRecordCount(Station& station);

}  // namespace vt
