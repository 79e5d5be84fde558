#pragma once

#include <QString>

namespace vt {

class Station;
class DbError;

// The one place where a caught failure becomes a message. Ends the program after the
// message when `fatal` is set (except for the two multi-user conflicts).
void Report_Error(Station& station, int number, const QString& text, const QString& routine,
                  bool fatal);
void Report_Error(Station& station, const DbError& error, const QString& routine, bool fatal);

// The fixed wording for a number, or the generic three-line message.
QString Error_Message(int number, const QString& text, const QString& routine);

}  // namespace vt
