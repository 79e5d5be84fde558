#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vt {

class Station;

// The guarded save offer that every command leaving the record on show runs first.
void guardedSaveOffer(Station& station);

// Network Preferences from the File menu: the guarded save offer, the location dialog,
// then the new database.
// `rebuildList` rebuilds the index list for the database now open. When the new folder
// cannot be opened the previous database is opened again.
void networkPreferences(Station& station, const std::function<void()>& rebuildList);
// A recent location of the File menu: the same as Network Preferences with `location`
// typed into the location dialog and OK pressed.
void openRecentLocation(Station& station, const QString& location,
                        const std::function<void()>& rebuildList);

// Clear Locks from the Special menu: collects the locks and shows them in the dialog;
// `showDialog` shows Locks_Clear with the lines and returns true when its OK was pressed
// (the dialog's OK itself is clearAllLocks).
void clearLocks(Station& station, const std::function<void(const QStringList&)>& showDialog);

}  // namespace vt
