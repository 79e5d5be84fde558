#pragma once

#include <QString>

#include "store/report_error.h"

namespace vt {

class Station;
class DbError;

// The one place where a caught failure becomes a message. A row changed by another station
// (3197) is offered for refreshing on screen; everything else is said as reportFailure
// says it, ending the program after the message when `fatal` is set (except for the two
// multi-user conflicts).
void Report_Error(Station& station, int number, const QString& text, const QString& routine,
                  bool fatal);
void Report_Error(Station& station, const DbError& error, const QString& routine, bool fatal);

// The refresh question for a row changed by another station since it was shown.
inline const QString kRowChangedQuestion = QStringLiteral(
    "The Current Record Has Changed Since You\nDisplayed It.\n"
    "Before Changing This Record It Needs To Be Refreshed.\n\n"
    "Do You Which To Refresh This Record Now");

}  // namespace vt
