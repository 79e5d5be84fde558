#pragma once

#include <QString>

namespace vt {

class Station;

// Shows the current row of Address_Records in the boxes, or a blank new record when
// there is no row to show.
void Display_Record(Station& station);

// True when any box other than the one named differs from the stored current row
// (an empty key name compares all boxes). Throws the engine's error when there is no row.
bool Record_Changed(Station& station, const QString& keyName);

bool Buffer_Has_Data(const Station& station);

// Title, a space, the forename (or the initials when there is none), a space, the surname.
QString Build_Full_Name(const Station& station);

// Where the focus goes after a key in a box.
enum class FocusMove { Stay, NextBox, TitleBox };

// A character key typed into box `box` (index into editBoxes), before the box takes it.
// `keyCode` becomes 0 when the key is dropped.
FocusMove Key_Press(Station& station, int box, int& keyCode);

}  // namespace vt
