#pragma once

#include <QString>

namespace vt {

class Station;

// The location change of Network Preferences (from the menu, or carried out by a list build
// it was deferred to): the save offer for a record this station holds locked, the location
// dialog, then the database in the new folder. When the new folder cannot be opened the
// previous database is opened again and the record on show found again.
enum class LocationChange {
    Unchanged,    // nothing accepted, the same folder, or the new one did not open
    Opened,       // the new database is open and on show
    EngineError,  // the new database opened but its first row could not be read
};
LocationChange changeLocation(Station& station);
// The same change to a location chosen without the dialog (a recent location of the File
// menu): what the dialog's OK does with that text in its box, then the same sequence.
LocationChange changeLocation(Station& station, const QString& location);

// Blanks the record area when a database without records is on show.
void blankMainWindow(Station& station);

}  // namespace vt
