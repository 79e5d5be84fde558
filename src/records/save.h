#pragma once

namespace vt {

class Station;

// Writes the boxes back: a stored record in place, a new record under a fresh number.
void Save_Record(Station& station);
// A blank new record; the cursor stays where it was.
void New_Record(Station& station);
// Deletes the record on show at once and shows the one before it.
void Delete_Record(Station& station);
// Offers to save changes, then gives up this station's lock.
void Prompt_To_Save(Station& station);
// The questions of Prompt_To_Save (and the save on Yes) without the release.
void askToSave(Station& station);

}  // namespace vt
