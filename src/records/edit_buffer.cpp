/*
 * Loads the recordset's current row into station.buffer and guards the edits made there.
 * Display_Record and Record_Changed trim the row's values alike, so stored padding does not count
 * as a change. Key_Press seeks the record lock before a stroke may reach a box.
 */
#include "records/edit_buffer.h"

#include "platform/db_error.h"
#include "platform/text.h"
#include "records/locks.h"
#include "records/save.h"
#include "store/station.h"

namespace vt {

void Display_Record(Station& station) {
    EditBuffer& b = station.buffer;
    try {
        Recordset& rs = station.Records();
        const QString number = rs.Text(QStringLiteral("Record_Number")).trimmed();
        // Filled apart from the buffer, so a read that throws leaves no half-loaded record there.
        std::array<QString, kBoxCount> text;
        const auto& boxes = editBoxes();
        for (int i = 0; i < kBoxCount; ++i)
            text[size_t(i)] = trimSpaces(rs.Text(QLatin1String(boxes[size_t(i)].column)));
        b.label22 = number;
        b.text = text;
        b.shown = text;
        // Build_Full_Name reads buffer.text, so that must be set first.
        b.label17 = Build_Full_Name(station);
        station.BufferChanged();
    } catch (const DbError&) {
        New_Record(station);
    }
}

bool Record_Changed(Station& station, const QString& keyName) {
    Recordset& rs = station.Records();
    const auto& boxes = editBoxes();
    bool changed = false;
    for (int i = 0; i < kBoxCount; ++i) {
        // The box named by `keyName` is left out of the comparison.
        if (keyName == QLatin1String(boxes[size_t(i)].keyName)) continue;
        if (station.buffer.text[size_t(i)] !=
            trimSpaces(rs.Text(QLatin1String(boxes[size_t(i)].column))))
            changed = true;
    }
    return changed;
}

bool Buffer_Has_Data(const Station& station) {
    for (const QString& t : station.buffer.text)
        if (!t.isEmpty()) return true;
    return false;
}

QString Build_Full_Name(const Station& station) {
    const auto& t = station.buffer.text;
    // Initials stand in only when the forename is empty.
    const QString& middle = t[kForenameBox].isEmpty() ? t[kInitialsBox] : t[kForenameBox];
    return t[kTitleBox] + u' ' + middle + u' ' + t[kSurnameBox];
}

FocusMove Key_Press(Station& station, int box, int& keyCode) {
    FocusMove move = FocusMove::Stay;
    if (keyCode == 13 && box != kCommentsBox) {
        keyCode = 0;
        if (box == kTitleBox) return FocusMove::NextBox;
        move = box == kCompanyNameBox ? FocusMove::TitleBox : FocusMove::NextBox;
    }
    // Enter arrives here with its code already 0, except in the comments box; in the title box it
    // has returned without asking for a lock.
    if (!station.recordLocked &&
        Lock_Record(station, keyCode, QLatin1String(editBoxes()[size_t(box)].keyName)) ==
            KeyStroke::Drop)
        keyCode = 0;
    return move;
}

}  // namespace vt
