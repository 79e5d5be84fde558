/*
 * Moves the cursor of station.Records() and brings the screen along with it. The first, last, next
 * and previous moves settle the record on show through leaveRecord, test the header's count, move
 * the cursor, then show the row and set the focus. The letter search makes its own save offer and
 * lock release, and hands over to the list when that is on show. Find_First_Record reports an
 * engine error as fatal, while the other moves go through guarded, which does not.
 */
#include "records/navigation.h"

#include "platform/db_error.h"
#include "records/edit_buffer.h"
#include "records/locks.h"
#include "records/report_error.h"
#include "records/save.h"
#include "store/station.h"

namespace vt {

void Focus_First_Field(Station& station) {
    int box = kTitleBox;
    if (station.buffer.page == 2)
        box = kCommentsBox;
    else if (station.buffer.page == 3)
        box = kFirstExtraBox;
    if (station.onFocusBox) station.onFocusBox(box);
}

// An unlocked stored record is left without a question. Prompt_To_Save also gives up the lock, so
// callers need no release of their own.
void leaveRecord(Station& station) {
    if (station.recordLocked) {
        Prompt_To_Save(station);
    } else if (station.buffer.label22.isEmpty() && Buffer_Has_Data(station)) {
        // A new record with typed text is not dropped without a question.
        askToSave(station);
    }
}

namespace {

// Engine errors in the moves are reported and the program carries on.
template <class Fn>
void guarded(Station& station, const char* routine, Fn&& fn) {
    try {
        fn();
    } catch (const DbError& e) {
        Report_Error(station, e, QLatin1String(routine), false);
    }
}

void stepMove(Station& station, bool forward) {
    Ui& ui = station.ui;
    const QString none = forward ? QStringLiteral("There Are No More Records")
                                 : QStringLiteral("There Are No Previous Records");
    leaveRecord(station);
    if (station.header.RecordCount() <= 0) {
        ui.Notice(none);
        return;
    }
    // Read after leaveRecord, because a save there can give a new record its number, or clear the
    // number of one found deleted.
    const QString remembered = station.buffer.label22;
    Recordset& rs = station.Records();
    if (forward) {
        // A cursor already past the end is not moved again; it falls through to the notice below.
        if (!rs.Eof()) rs.MoveNext();
    } else {
        if (!rs.Bof()) rs.MovePrevious();
    }
    if (forward ? rs.Eof() : rs.Bof()) {
        ui.Notice(none);
        // With no number a new record was on show, so a blank one is shown again. Otherwise the
        // cursor steps back onto a row: Next on the last row runs past the end, and MoveLast
        // returns to that row.
        if (remembered.isEmpty()) {
            New_Record(station);
        } else {
            if (forward)
                rs.MoveLast();
            else
                rs.MoveFirst();
            Display_Record(station);
        }
    } else {
        Display_Record(station);
    }
    Focus_First_Field(station);
}

}  // namespace

void Find_First_Record(Station& station) {
    try {
        leaveRecord(station);
        if (station.header.RecordCount() > 0) {
            station.ui.SetBusy(true);
            station.Records().MoveFirst();
            Display_Record(station);
            Focus_First_Field(station);
            station.ui.SetBusy(false);
        } else {
            station.ui.Notice(QStringLiteral("There Are No Records Within This Database"));
        }
    } catch (const DbError& e) {
        Report_Error(station, e, QStringLiteral("Find_First_Record"), true);
    }
}

void Find_Last_Record(Station& station) {
    guarded(station, "Find_Last_Record", [&] {
        leaveRecord(station);
        if (station.header.RecordCount() > 0) {
            station.ui.SetBusy(true);
            station.Records().MoveLast();
            Display_Record(station);
            Focus_First_Field(station);
            station.ui.SetBusy(false);
        } else {
            station.ui.Notice(QStringLiteral("There Are No Records Within This Database"));
        }
    });
}

void Find_Next_Record(Station& station) {
    guarded(station, "Find_Next_Record", [&] { stepMove(station, true); });
}

void Find_Previous_Record(Station& station) {
    guarded(station, "Find_Previous_Record", [&] { stepMove(station, false); });
}

int findLetterInList(int count, const std::function<QString(int)>& line, int selected,
                     QChar letter) {
    auto starts = [&](int i) {
        const QString l = line(i);
        return !l.isEmpty() && l.at(0).toUpper() == letter;
    };
    for (int i = selected + 1; i < count; ++i)
        if (starts(i)) return i;
    if (selected > 0)
        for (int i = 0; i <= selected && i < count; ++i)
            if (starts(i)) return i;
    return -1;
}

void Find_Letter(Station& station, QChar letter) {
    guarded(station, "Find_Letter", [&] {
        if (station.header.RecordCount() <= 0) return;
        askToSave(station);
        // Taken after the save offer, which may have changed the number; an empty number reads as
        // 0 and means a new record.
        const long long remembered = station.buffer.label22.toLongLong();
        if (station.buffer.listPageShown) {
            if (station.onListLetter) station.onListLetter(letter);
            return;
        }
        if (station.recordLocked) Release_Lock(station);
        Recordset& rs = station.Records();
        const QString column = station.settings.sortSequence;
        bool restart = false;
        QChar current = letter;
        for (;;) {
            QString first;
            if (!rs.Bof() && !rs.Eof()) {
                try {
                    first = rs.Text(column).left(1);
                } catch (const DbError&) {
                }
            }
            const QString criteria =
                column + QStringLiteral(" LIKE'") + current + QStringLiteral("*'");
            // FindNext is used only when the current row already starts with the letter, so
            // repeated presses of C walk through the C rows. An unreadable or missing row leaves
            // `first` empty and searches from the top.
            const bool wasFindNext = !(restart || first != QString(current));
            if (!wasFindNext) {
                restart = true;
                rs.FindFirst(criteria);
            } else {
                restart = false;
                rs.FindNext(criteria);
            }
            if (rs.Eof() || !rs.NoMatch()) {
                Display_Record(station);
                return;
            }
            // No further row after the cursor: the same letter is tried once more from the top,
            // which wraps the search.
            if (wasFindNext) {
                restart = true;
                continue;
            }
            // A letter without rows gives way to the next one: with no Q rows, the first R row is
            // shown. After Z the search gives up.
            if (current == u'Z') break;
            current = QChar(current.unicode() + 1);
        }
        station.ui.Beep();
        if (remembered != 0)
            rs.FindFirst(QStringLiteral("Record_Number = %1").arg(remembered));
        else
            New_Record(station);
        Display_Record(station);
    });
}

}  // namespace vt
