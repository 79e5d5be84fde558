#include "records/locks.h"

#include <optional>

#include "platform/db_error.h"
#include "platform/text.h"
#include "records/edit_buffer.h"
#include "records/report_error.h"
#include "store/station.h"

namespace vt {

namespace {

const QString kLockedFlag = QStringLiteral("Locked_Flag");

// Writes this station's tag into the current row in its own transaction. The flag is
// tested again inside the transaction, so a lock another station took a moment ago is
// never overwritten, and the row must still be the one the screen showed. Returns the tag
// of a station that took the lock a moment ago (nothing written), else empty.
QString takeLock(Station& station, const QString& keyName) {
    Database& db = *station.db;
    Recordset& rs = station.Records();
    db.BeginTrans();
    rs.Edit();
    if (const QString holder = rs.Text(kLockedFlag).trimmed();
        heldByAnotherStation(station, holder)) {
        rs.CancelUpdate();
        db.Rollback();
        return holder;
    }
    std::array<QString, kBoxCount> stored;
    const auto& boxes = editBoxes();
    for (int i = 0; i < kBoxCount; ++i)
        stored[size_t(i)] = trimSpaces(rs.Text(QLatin1String(boxes[size_t(i)].column)));
    // Another station may have saved the row since it was compared with the screen; the
    // lock is never taken over values this screen did not show (the box being typed into
    // aside, as in that comparison), or its save would write the old screen over them.
    bool moved = false;
    for (int i = 0; i < kBoxCount; ++i)
        if (keyName != QLatin1String(boxes[size_t(i)].keyName) &&
            stored[size_t(i)] != station.buffer.shown[size_t(i)])
            moved = true;
    if (moved)
        throw DbError(err::RowChanged,
                      QStringLiteral("The record has been changed by another station since it "
                                     "was shown."));
    rs.SetField(kLockedFlag, station.userLockTag);
    rs.Update();
    db.CommitTrans();
    station.buffer.shown = stored;
    return {};
}

}  // namespace

bool heldByAnotherStation(const Station& station, const QString& flag) {
    return !flag.isEmpty() && flag != station.userLockTag;
}

QString lockedMessage(const QString& tag) {
    return QStringLiteral("This record is currently locked by %1.\nNo modifications are allowed.")
        .arg(tag);
}

bool Reposition_Record(Station& station) {
    const long long n = station.buffer.label22.toLongLong();
    Recordset& rs = station.Records();
    rs.Requery();
    if (n > 0) {
        rs.FindFirst(QStringLiteral("Record_Number = %1").arg(n));
        return !rs.NoMatch();
    }
    return true;
}

KeyStroke Lock_Record(Station& station, int keyCode, const QString& keyName) {
    if (station.buffer.label22.isEmpty()) return KeyStroke::Keep;
    if (keyCode == 27) return KeyStroke::Keep;
    Ui& ui = station.ui;
    ui.SetBusy(true);
    try {
        if (!Reposition_Record(station)) {
            // Nothing is written anywhere: the user sees where the cursor now stands.
            ui.SetBusy(false);
            station.recordLocked = false;
            ui.Notice(kDeletedByOtherMessage);
            Display_Record(station);
            return KeyStroke::Drop;
        }
        const QString flag = station.Records().Text(kLockedFlag).trimmed();
        if (!station.recordLocked) {
            if (heldByAnotherStation(station, flag)) {
                ui.SetBusy(false);
                ui.Notice(lockedMessage(flag));
                return KeyStroke::Drop;
            }
            if (Record_Changed(station, keyName)) {
                ui.SetBusy(false);
                if (ui.AskYesNo(
                        QStringLiteral("The current record has changed since you\ndisplayed it.\n"
                                       "Before changing this record it need to be refreshed.\n\n"
                                       "Do you which to refresh this record now"))) {
                    Display_Record(station);
                    station.recordLocked = true;
                    if (const QString holder = takeLock(station, keyName); !holder.isEmpty()) {
                        station.recordLocked = false;
                        ui.SetBusy(false);
                        ui.Notice(lockedMessage(holder));
                    }
                }
                return KeyStroke::Drop;
            }
            // Another station may have taken the lock since the flag was read: the user is
            // told who holds it, as when it was there already.
            if (const QString holder = takeLock(station, keyName); !holder.isEmpty()) {
                ui.SetBusy(false);
                ui.Notice(lockedMessage(holder));
                return KeyStroke::Drop;
            }
            station.recordLocked = true;
        }
        ui.SetBusy(false);
        return KeyStroke::Keep;
    } catch (const DbError& e) {
        if (station.db) station.db->RollbackQuietly();
        Report_Error(station, e, QStringLiteral("Lock_Record"), false);
        station.recordLocked = false;
        return KeyStroke::Drop;
    }
}

void Release_Lock(Station& station) {
    if (!station.db) return;
    Database& db = *station.db;
    const QString number = station.buffer.label22.trimmed();
    if (number.isEmpty()) {
        // A new record holds no lock; a record deleted meanwhile took this station's with it.
        station.recordLocked = false;
        return;
    }
    try {
        // Found by its number, never "the current row": the cursor may have been requeried
        // onto another record since this station took its lock.
        auto row =
            db.OpenTable(kRecordsTable, Criteria(QStringLiteral("Record_Number = ") + number));
        db.BeginTrans();
        if (row->RecordCount() > 0) {
            row->MoveFirst();
            row->Edit();
            // Only this station's own tag is cleared; another station may hold it by now.
            if (row->Text(kLockedFlag).trimmed() == station.userLockTag) {
                row->SetField(kLockedFlag, QString());
                row->Update();
            } else {
                row->CancelUpdate();
            }
        }
        db.CommitTrans();
        station.recordLocked = false;
    } catch (const DbError&) {
        db.RollbackQuietly();
    }
}

bool anyRecordLocked(Database& db) {
    // Through the index of locked records (makeLockedRecordsIndex) where the book has it.
    return db.AnyNotEmpty(kRecordsTable, kLockedFlag);
}

QStringList lockedRecordLines(Station& station) {
    QStringList lines;
    Recordset& rs = station.Records();
    const QString criteria = QStringLiteral("Locked_Flag <> ''");
    rs.FindFirst(criteria);
    while (!rs.NoMatch()) {
        lines << rs.Text(QStringLiteral("Record_Number")).trimmed() + u'\t' +
                     rs.Text(kLockedFlag).trimmed();
        rs.FindNext(criteria);
    }
    return lines;
}

int clearAllLocks(Station& station, const std::function<void()>& onCommit) {
    Ui& ui = station.ui;
    ui.SetBusy(true);
    int committed = 0;  // rows whose batch reached the file
    Database& db = *station.db;
    Recordset& rs = station.Records();
    const QString criteria = QStringLiteral("Locked_Flag <> ''");
    bool found = false;
    try {
        rs.FindFirst(criteria);
        found = !rs.NoMatch();
    } catch (const DbError&) {
    }
    std::optional<DbError> skipped;  // why the first row that could not be changed was not
    if (found) {
        int count = 0;
        try {
            db.BeginTrans();
            while (!rs.NoMatch()) {
                try {
                    rs.Edit();
                    rs.SetField(kLockedFlag, QString());
                    rs.Update();
                    if (++count == 100) {
                        db.CommitTrans();
                        committed += count;
                        count = 0;
                        if (onCommit) onCommit();
                        db.BeginTrans();
                    }
                } catch (const DbError& e) {
                    rs.CancelUpdate();
                    // A row that cannot be changed is skipped, but a batch the engine gave
                    // up on as a whole ends the run.
                    if (!db.InTransaction()) throw;
                    if (!skipped) skipped = e;
                }
                rs.FindNext(criteria);
            }
            db.CommitTrans();
            committed += count;
            if (onCommit) onCommit();
            // Locks left in place are no success: the user hears why the first one stayed.
            if (skipped) Report_Error(station, *skipped, QStringLiteral("Locks_Clear"), false);
        } catch (const DbError& e) {
            db.RollbackQuietly();
            Report_Error(station, e, QStringLiteral("Locks_Clear"), false);
        }
    }
    try {
        Reposition_Record(station);
    } catch (const DbError&) {
    }
    ui.SetBusy(false);
    return committed;
}

}  // namespace vt
