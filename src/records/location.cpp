#include "records/location.h"

#include <functional>

#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "records/save.h"
#include "store/open_database.h"
#include "store/station.h"

namespace vt {

void blankMainWindow(Station& station) {
    for (int i = 0; i <= kCommentsBox; ++i) station.buffer.text[size_t(i)].clear();
    station.header.label21 = QStringLiteral("0");
    station.buffer.label17.clear();
    station.BufferChanged();
    Focus_First_Field(station);
}

namespace {

// The sequence after the location is chosen, shared by the dialog and the recent
// locations of the File menu; `choose` returns true with the new folder in Network_Path
// when one was accepted.
LocationChange relocate(Station& station, const std::function<bool()>& choose) {
    Ui& ui = station.ui;
    LocationChange outcome = LocationChange::Unchanged;
    // The save offer (and the release of this station's lock) belongs to the database the
    // record came from; a change deferred to the list build may find a record locked
    // since the menu's own offer.
    if (station.recordLocked) Prompt_To_Save(station);
    station.changingLocation = 1;
    const QString remembered = station.settings.networkPath;
    if (choose() && station.settings.networkPath != remembered) {
        // Opened alone means open: a declined creation leaves nothing open either.
        if (Open_Database(station) == OpenResult::Opened && station.records) {
            outcome = LocationChange::Opened;
            // Whatever this station held is in the other file: none of its rows here.
            station.recordLocked = false;
            Display_Record(station);
            if (!station.buffer.label22.isEmpty()) {
                try {
                    station.Records().MoveFirst();
                } catch (const DbError&) {
                    outcome = LocationChange::EngineError;
                }
            } else {
                blankMainWindow(station);
            }
        } else {
            // The new folder did not open: the previous database comes back.
            station.settings.networkPath = remembered;
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), remembered,
                      station.iniFile);
            Open_Database(station);
            try {
                if (station.records) Reposition_Record(station);
            } catch (const DbError&) {
            }
            Display_Record(station);
        }
    }
    ui.SetBusy(false);
    station.changingLocation = 0;
    return outcome;
}

}  // namespace

LocationChange changeLocation(Station& station) {
    return relocate(station, [&station] { return Net_Locn(station); });
}

LocationChange changeLocation(Station& station, const QString& location) {
    return relocate(station, [&station, &location] {
        // The location dialog's OK with the location typed into its box; when it would keep
        // the dialog open, the choice is over as if Cancel had been pressed.
        QString box = location;
        return netLocnOk(station, box);
    });
}

}  // namespace vt
