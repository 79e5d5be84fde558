#include "app/commands.h"

#include "platform/db_error.h"
#include "platform/ini.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/navigation.h"
#include "records/save.h"
#include "store/open_database.h"
#include "store/station.h"

namespace vt {

void Guarded_Save_Offer(Station& station) {
    if (station.recordLocked) Prompt_To_Save(station);
}

void Blank_Main_Window(Station& station) {
    for (int i = 0; i <= kCommentsBox; ++i) station.buffer.text[size_t(i)].clear();
    station.header.label21 = QStringLiteral("0");
    station.buffer.label17.clear();
    station.BufferChanged();
    Focus_First_Field(station);
}

void Network_Preferences(Station& station, const std::function<void()>& rebuildList) {
    if (station.listState == 2) {
        station.listState = 98;
        return;
    }
    station.changingLocation = 1;
    const QString remembered = station.settings.networkPath;
    station.dialogReply = QStringLiteral("0");
    Net_Locn(station);
    if (station.dialogReply == QLatin1String("1") && station.settings.networkPath != remembered) {
        station.dialogReply = QStringLiteral("1");
        Open_Database(station);
        Display_Record(station);
        if (station.dialogReply != QLatin1String("1")) {
            if (!station.buffer.label22.isEmpty()) {
                try {
                    station.Records().MoveFirst();
                    if (rebuildList) rebuildList();
                } catch (const DbError&) {
                    station.changingLocation = 0;
                    station.ui.SetBusy(false);
                    return;
                }
            } else {
                Blank_Main_Window(station);
            }
        } else {
            // The new folder did not open: the previous database comes back.
            station.settings.networkPath = remembered;
            Write_Ini(QStringLiteral("Options"), QStringLiteral("NetworkPath32"), remembered,
                      station.iniFile);
            Open_Database(station);
            Display_Record(station);
            station.dialogReply = QStringLiteral("1");
        }
    }
    station.ui.SetBusy(false);
    station.changingLocation = 0;
}

void Clear_Locks(Station& station, const std::function<void(const QStringList&)>& showDialog) {
    Guarded_Save_Offer(station);
    const long long remembered = station.buffer.label22.toLongLong();
    QStringList lines;
    Recordset& rs = station.Records();
    const QString criteria = QStringLiteral("Locked_Flag <> ''");
    bool any = false;
    try {
        rs.FindFirst(QLatin1Char(' ') + criteria);
        any = !rs.NoMatch();
    } catch (const DbError&) {
    }
    if (any) {
        try {
            while (!rs.NoMatch()) {
                lines << rs.Text(QStringLiteral("Record_Number")).trimmed() + u'\t' +
                             rs.Text(QStringLiteral("Locked_Flag")).trimmed();
                rs.FindNext(criteria);
            }
        } catch (const DbError&) {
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
