#include "records/report_error.h"

#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "store/station.h"

namespace vt {

void Report_Error(Station& station, const DbError& error, const QString& routine, bool fatal) {
    Report_Error(station, error.number(), error.description(), routine, fatal);
}

void Report_Error(Station& station, int number, const QString& text, const QString& routine,
                  bool fatal) {
    if (number != err::RowChanged) {
        reportFailure(station, number, text, routine, fatal);
        return;
    }
    Ui& ui = station.ui;
    ui.SetBusy(false);
    if (Record_Changed(station, QString())) {
        if (ui.AskYesNo(kRowChangedQuestion)) {
            try {
                Reposition_Record(station);
            } catch (const DbError&) {
                // The record is shown as the cursor now stands.
            }
            Display_Record(station);
        }
        return;
    }
    try {
        station.Records().Edit();
    } catch (const DbError& e) {
        // Said as what it is: a row another station holds is the locked message (3260), a
        // busy database or a lost link is not.
        if (e.number() == err::RecordDeleted)
            ui.Notice(kDeletedByOtherMessage);
        else
            reportFailure(station, e, routine, false);
    }
}

}  // namespace vt
