/*
 * Carries out the menu commands that change the database location or list the record locks. Each
 * one starts with the save offer, while the record on show and its database are still in place.
 * The state of the start-up list build decides whether a location may change now, and the index
 * list is rebuilt only after a new location has opened.
 */
#include "app/commands.h"

#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/location.h"
#include "records/save.h"
#include "store/open_database.h"
#include "store/station.h"

namespace vt {

// Without a lock held on the record nothing is offered.
void guardedSaveOffer(Station& station) {
    if (station.recordLocked) Prompt_To_Save(station);
}

void networkPreferences(Station& station, const std::function<void()>& rebuildList) {
    // Changes and the lock belong to the database the record came from.
    guardedSaveOffer(station);
    // While the start-up build runs, no dialog is opened; the request is just noted in listState.
    if (station.listState == ListState::StartUpBuild) {
        station.listState = ListState::LocationDeferred;
        return;
    }
    // The rebuild needs a record number in label22 as well as a callback; calling an empty
    // std::function would throw.
    if (changeLocation(station) == LocationChange::Opened && !station.buffer.label22.isEmpty() &&
        rebuildList)
        rebuildList();
}

void openRecentLocation(Station& station, const QString& location,
                        const std::function<void()>& rebuildList) {
    guardedSaveOffer(station);
    // The start-up list build owns location changes while it runs (the window's entries
    // are disabled then).
    if (station.listState == ListState::StartUpBuild) return;
    if (changeLocation(station, location) == LocationChange::Opened &&
        !station.buffer.label22.isEmpty() && rebuildList)
        rebuildList();
}

void clearLocks(Station& station, const std::function<void(const QStringList&)>& showDialog) {
    guardedSaveOffer(station);
    // An empty or non-numeric label22 converts to 0, which leads to New_Record at the end.
    const long long remembered = station.buffer.label22.toLongLong();
    QStringList lines;
    Recordset& rs = station.Records();
    const QString criteria = QStringLiteral("Locked_Flag <> ''");
    bool any = false;
    try {
        // Read the rows afresh: locks on records other stations added since this station
        // last re-read its rows are listed and wiped too.
        rs.Requery();
        rs.FindFirst(QLatin1Char(' ') + criteria);
        any = !rs.NoMatch();
    } catch (const DbError&) {
    }
    if (any) {
        try {
            while (!rs.NoMatch()) {
                // One line for each lock, record number and flag parted by a tab. FindNext moves
                // the cursor on, which is what ends the loop.
                lines << rs.Text(QStringLiteral("Record_Number")).trimmed() + u'\t' +
                             rs.Text(QStringLiteral("Locked_Flag")).trimmed();
                rs.FindNext(criteria);
            }
        } catch (const DbError&) {
            // A failure part-way drops the lines gathered so far: the dialog is not shown, and the
            // cursor is sent back to the first row.
            station.ui.Message(QStringLiteral("Unable to read lock"), Buttons::Ok, Icon::None);
            try {
                rs.MoveFirst();
            } catch (const DbError&) {
            }
            return;
        }
    }
    if (lines.isEmpty()) {
        station.ui.Notice(QStringLiteral("There Are No Record Locks Set At Present"));
    } else if (showDialog) {
        showDialog(lines);
    }
    // The search moved the station's own cursor, so the remembered record is found again by number
    // before it is displayed.
    try {
        if (remembered > 0) {
            station.Records().FindFirst(QStringLiteral("Record_Number = %1").arg(remembered));
            Display_Record(station);
        } else {
            New_Record(station);
        }
    } catch (const DbError&) {
        Display_Record(station);
    }
}

}  // namespace vt
