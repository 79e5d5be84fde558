#pragma once

#include <QString>

#include "platform/records_query.h"

namespace vt {

class Station;

// How Open_Database ended.
enum class OpenResult {
    Opened,          // the database is open
    GaveUp,          // the user gave up, or a new location did not open
    CreateDeclined,  // no database there, and creation declined while changing location
};

// Opens VANTROPE.MDB in Network_Path, the cursor in the sort order and the Header row;
// talks the user through creating, relocating, retrying or giving up. A file there that
// does not hold the program's tables is offered to be kept under another name and
// replaced by a new database.
OpenResult Open_Database(Station& station);

// The cursor's order for a sort setting: the setting's column, then Surname.
SortOrder recordsOrder(const QString& sortSequence);

// Narrows the cursor that later opens make to the rows matching `criteria`, for a job that
// touches a few records only (a command of one record): its cost then does not grow with
// the book. Empty, as at start-up: every record, as the window browses them.
void narrowRecords(const QString& criteria);
// The narrowing of a job that shows no stored record (numbers start at 1): its cursor
// holds only what the job adds, and asks the store for no rows at all.
inline const QString kNoStoredRecord = QStringLiteral("Record_Number = 0");

// Shows the network location dialog; true when a folder was accepted.
bool Net_Locn(Station& station);

// The location dialog's OK with the text of its box. Returns true when the dialog closes
// with a folder accepted; false when it stays open, `text` then holding the old path.
bool netLocnOk(Station& station, QString& text);

// What the location box receives from a file chooser reply: the folder of a chosen
// VANTROPE.MDB, or the reply as it is.
QString netLocnBrowseReply(const QString& reply);

// Network_Path for a typed folder: as typed (file names are case-sensitive here), ending
// in the separator.
QString folderWithSeparator(const QString& folder);

}  // namespace vt
