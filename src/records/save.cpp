#include "records/save.h"

#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "store/report_error.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

namespace {

void copyFields(Station& station, Recordset& rs) {
    // The boxes' table order is the field copy order (Company_Telephone before Company_Name).
    const auto& boxes = Edit_Boxes();
    for (int i = 0; i < kBoxCount; ++i)
        rs.SetField(QLatin1String(boxes[size_t(i)].column), station.buffer.text[size_t(i)]);
    rs.SetField(QStringLiteral("Locked_Flag"), QString());
}

void rollbackQuietly(Station& station) {
    if (!station.db || !station.db->InTransaction()) return;
    try {
        station.db->Rollback();
    } catch (const DbError&) {
    }
}

}  // namespace

void Save_Record(Station& station) {
    Ui& ui = station.ui;
    ui.SetBusy(true);
    if (!Buffer_Has_Data(station)) {
        ui.SetBusy(false);
        return;
    }
    const bool isNew = station.buffer.label22.isEmpty();
    try {
        Recordset& rs = station.Records();
        if (!isNew) {
            if (!Reposition_Record(station)) {
                // The row is gone: nothing is written to any other row, and what was typed
                // stays in the boxes to be saved as a new record.
                ui.SetBusy(false);
                station.buffer.label22.clear();
                station.recordLocked = false;
                station.BufferChanged();
                ui.Notice(kDeletedByOtherMessage +
                          QStringLiteral("\nPress Save to store your entry as a new record."));
                return;
            }
            const QString flag = rs.Text(QStringLiteral("Locked_Flag")).trimmed();
            if (!flag.isEmpty() && flag != station.userLockTag) {
                ui.Notice(Locked_Message(flag));
                ui.SetBusy(false);
                return;
            }
        } else {
            rs.Requery();
        }
        if (isNew) {
            QString n = QStringLiteral("0");
            Allocate_Record_Number(station, n);
            station.db->BeginTrans();
            rs.AddNew();
            for (;;) {  // the retry point
                rs.SetField(QStringLiteral("Record_Number"), n);
                copyFields(station, rs);
                station.buffer.label22 = n;
                try {
                    rs.Update();
                    break;
                } catch (const DbError& e) {
                    if (e.number() != err::DuplicateKey) throw;
                    n = QStringLiteral("1");
                    Allocate_Record_Number(station, n);
                }
            }
            station.db->CommitTrans();
            rs.FindFirst(QStringLiteral("Record_Number = ") + n);
        } else {
            station.db->BeginTrans();
            rs.Edit();
            copyFields(station, rs);
            rs.Update();
            station.db->CommitTrans();
        }
        station.recordLocked = false;
        ui.SetBusy(false);
        station.BufferChanged();
    } catch (const DbError& e) {
        rollbackQuietly(station);
        if (station.records) station.records->CancelUpdate();
        // A new record that did not reach the file keeps no number.
        if (isNew) station.buffer.label22.clear();
        ui.SetBusy(false);
        Report_Error(station, e, QStringLiteral("Save_Record"), true);
    }
}

void New_Record(Station& station) {
    if (station.recordLocked) Prompt_To_Save(station);
    station.buffer.label22.clear();
    for (QString& t : station.buffer.text) t.clear();
    station.buffer.label17.clear();
    station.BufferChanged();
}

void Delete_Record(Station& station) {
    Ui& ui = station.ui;
    if (station.buffer.label22.isEmpty()) {
        ui.Notice(QStringLiteral("This Record Has Not Been Saved"));
        return;
    }
    Recordset& rs = station.Records();
    try {
        const QString flag = rs.Text(QStringLiteral("Locked_Flag")).trimmed();
        if (!flag.isEmpty() && flag != station.userLockTag) {
            ui.Notice(Locked_Message(flag));
            return;
        }
        rs.Delete();
    } catch (const DbError& e) {
        // A refused delete is reported and the program carries on.
        Report_Error(station, e, QStringLiteral("Delete_Record"), false);
        return;
    }
    try {
        Lower_Record_Count(station);
    } catch (const DbError& e) {
        Report_Error(station, e, QStringLiteral("Delete_Record"), false);
    }
    station.recordLocked = false;
    try {
        if (station.header.RecordCount() <= 0) {
            New_Record(station);
            return;
        }
        rs.MovePrevious();
        if (rs.Bof()) {
            if (rs.Eof()) {
                New_Record(station);
                return;
            }
            rs.MoveNext();
        }
    } catch (const DbError&) {
        // Display_Record shows a blank new record when no row is left to show.
    }
    Display_Record(station);
}

void Ask_To_Save(Station& station) {
    bool changed = false;
    QString question;
    if (!station.buffer.label22.isEmpty()) {
        try {
            changed = Record_Changed(station, QString());
        } catch (const DbError&) {
            changed = true;  // the stored row cannot be read: offer to save what is typed
        }
        question = QStringLiteral("Do You Wish To Update Your Changes");
    } else {
        changed = Buffer_Has_Data(station);
        question = QStringLiteral("Do You Wish To Save This New Record");
    }
    if (changed && station.ui.AskYesNo(question)) Save_Record(station);
}

void Prompt_To_Save(Station& station) {
    Ask_To_Save(station);
    Release_Lock(station);
}

}  // namespace vt
