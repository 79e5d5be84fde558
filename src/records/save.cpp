#include "records/save.h"

#include "platform/db_error.h"
#include "platform/text.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/report_error.h"
#include "store/schema.h"
#include "store/station.h"

namespace vt {

namespace {

void copyFields(Station& station, Recordset& rs) {
    // The boxes' table order is the field copy order (Company_Telephone before Company_Name).
    const auto& boxes = editBoxes();
    for (int i = 0; i < kBoxCount; ++i)
        rs.SetField(QLatin1String(boxes[size_t(i)].column), station.buffer.text[size_t(i)]);
    rs.SetField(QStringLiteral("Locked_Flag"), QString());
}

// The stored row (current in `rs`) differs from what this station showed.
bool storedRowMoved(const Station& station, Recordset& rs) {
    const auto& boxes = editBoxes();
    for (int i = 0; i < kBoxCount; ++i)
        if (trimSpaces(rs.Text(QLatin1String(boxes[size_t(i)].column))) !=
            station.buffer.shown[size_t(i)])
            return true;
    return false;
}

void rememberShown(Station& station) {
    for (int i = 0; i < kBoxCount; ++i)
        station.buffer.shown[size_t(i)] = trimSpaces(station.buffer.text[size_t(i)]);
}

// Another station deleted the record: nothing is written to any other row, and what was
// typed stays in the boxes to be saved as a new record.
void becameNew(Station& station) {
    station.ui.SetBusy(false);
    station.buffer.label22.clear();
    station.recordLocked = false;
    station.BufferChanged();
    station.ui.Notice(kDeletedByOtherMessage +
                      QStringLiteral("\nPress Save to store your entry as a new record."));
}

void refreshHeaderQuietly(Station& station) {
    try {
        if (station.header.Bound()) station.header.Refresh();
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
    bool committed = false;
    if (!isNew && !station.recordLocked && station.buffer.text == station.buffer.shown) {
        // Nothing typed since the record was shown: an old screen must not be written over
        // what another station saved meanwhile.
        ui.SetBusy(false);
        return;
    }
    try {
        Recordset& rs = station.Records();
        Database& db = *station.db;
        if (isNew) {
            rs.Requery();
            // The number, the count and the row go to the file together or not at all.
            db.BeginTrans();
            QString n = QStringLiteral("0");
            Allocate_Record_Number(station, n);
            rs.AddNew();
            for (;;) {  // the retry point
                rs.SetField(QStringLiteral("Record_Number"), n);
                copyFields(station, rs);
                station.buffer.label22 = n;
                try {
                    rs.Update();
                    break;
                } catch (const DbError& e) {
                    if (e.number() != err::DuplicateKey || !db.InTransaction()) throw;
                    n = QStringLiteral("1");
                    Allocate_Record_Number(station, n);
                }
            }
            db.CommitTrans();
            committed = true;
            rs.FindFirst(QStringLiteral("Record_Number = ") + n);
        } else {
            if (!Reposition_Record(station)) {
                becameNew(station);
                return;
            }
            // The flag and the row are tested again inside the write transaction, so
            // nothing another station did a moment ago is written over.
            db.BeginTrans();
            try {
                rs.Edit();
            } catch (const DbError& e) {
                if (e.number() != err::RecordDeleted) throw;
                if (station.db) station.db->RollbackQuietly();
                becameNew(station);
                return;
            }
            const QString flag = rs.Text(QStringLiteral("Locked_Flag")).trimmed();
            if (heldByAnotherStation(station, flag)) {
                rs.CancelUpdate();
                if (station.db) station.db->RollbackQuietly();
                ui.SetBusy(false);
                ui.Notice(lockedMessage(flag));
                return;
            }
            if (storedRowMoved(station, rs))
                throw DbError(err::RowChanged,
                              QStringLiteral("The record has been changed by another station "
                                             "since it was shown."));
            copyFields(station, rs);
            rs.Update();
            db.CommitTrans();
        }
        rememberShown(station);
        station.recordLocked = false;
        ui.SetBusy(false);
        station.BufferChanged();
    } catch (const DbError& e) {
        if (station.db) station.db->RollbackQuietly();
        if (station.records) station.records->CancelUpdate();
        // A new record that did not reach the file keeps no number, and the counters are
        // read again as the file has them. One that did keeps its number, so a second Save
        // does not store it twice.
        if (committed) {
            rememberShown(station);
            station.recordLocked = false;
        } else if (isNew) {
            station.buffer.label22.clear();
            refreshHeaderQuietly(station);
        }
        ui.SetBusy(false);
        // Once the row is in the file, a failure to read it back does not end the program.
        Report_Error(station, e, QStringLiteral("Save_Record"), !committed);
    }
}

void New_Record(Station& station) {
    if (station.recordLocked) Prompt_To_Save(station);
    station.buffer.label22.clear();
    for (QString& t : station.buffer.text) t.clear();
    for (QString& t : station.buffer.shown) t.clear();
    station.buffer.label17.clear();
    station.BufferChanged();
}

void Delete_Record(Station& station) {
    Ui& ui = station.ui;
    if (station.buffer.label22.isEmpty()) {
        ui.Notice(QStringLiteral("This Record Has Not Been Saved"));
        return;
    }
    bool gone = false;
    try {
        Recordset& rs = station.Records();
        Database& db = *station.db;
        gone = !Reposition_Record(station);
        if (!gone) {
            // The flag is tested on the row as it is inside the deleting transaction, and
            // the count is lowered in the same transaction, so it never drifts from the rows.
            db.BeginTrans();
            try {
                rs.Edit();
            } catch (const DbError& e) {
                if (e.number() != err::RecordDeleted) throw;
                gone = true;
            }
            if (gone) {
                if (station.db) station.db->RollbackQuietly();
            } else {
                const QString flag = rs.Text(QStringLiteral("Locked_Flag")).trimmed();
                rs.CancelUpdate();
                if (heldByAnotherStation(station, flag)) {
                    if (station.db) station.db->RollbackQuietly();
                    ui.Notice(lockedMessage(flag));
                    return;
                }
                rs.Delete();
                lowerRecordCount(station);
                db.CommitTrans();
            }
        }
    } catch (const DbError& e) {
        // A refused delete is reported and the program carries on with the file as it is.
        if (station.db) station.db->RollbackQuietly();
        refreshHeaderQuietly(station);
        try {
            Reposition_Record(station);
        } catch (const DbError&) {
        }
        Report_Error(station, e, QStringLiteral("Delete_Record"), false);
        return;
    }
    station.recordLocked = false;
    if (gone) {
        ui.Notice(kDeletedByOtherMessage);
        Display_Record(station);
        return;
    }
    try {
        Recordset& rs = station.Records();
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

void askToSave(Station& station) {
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
    const bool stored = !station.buffer.label22.isEmpty();
    askToSave(station);
    if (stored && station.buffer.label22.isEmpty() && Buffer_Has_Data(station)) {
        // The save found the record deleted by another station: what was typed is now a
        // new record, and it is not dropped without the new-record question.
        if (station.ui.AskYesNo(QStringLiteral("Do You Wish To Save This New Record")))
            Save_Record(station);
    }
    Release_Lock(station);
}

}  // namespace vt
