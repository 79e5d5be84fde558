#pragma once

#include <QChar>
#include <QString>
#include <functional>

namespace vt {

class Station;

void Find_First_Record(Station& station);
void Find_Last_Record(Station& station);
void Find_Next_Record(Station& station);
void Find_Previous_Record(Station& station);
void Find_Letter(Station& station, QChar letter);
void Focus_First_Field(Station& station);

// Leaving the record on show: the save offer when this station holds its lock, and the
// new-record question when a new record with typed text is left.
void leaveRecord(Station& station);

// The index list's letter search: the line to select after `selected` (-1 for none),
// wrapping to the top once; -1 when no line starts with the letter.
int findLetterInList(int count, const std::function<QString(int)>& line, int selected,
                     QChar letter);

}  // namespace vt
