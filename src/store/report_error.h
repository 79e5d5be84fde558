#pragma once

#include <QString>

namespace vt {

class Station;
class DbError;

// The fixed wording for a number, or the generic three-line message.
QString errorMessage(int number, const QString& text, const QString& routine);

// A failure of opening or creating the database becomes a message: the row-locked notice
// for 3260, the fixed or generic wording otherwise, then the end of the program when
// `fatal` is set. Row conflicts (3197) arise only once records are edited; Report_Error
// in the record layer handles those and passes everything else here.
void reportFailure(Station& station, int number, const QString& text, const QString& routine,
                   bool fatal);
void reportFailure(Station& station, const DbError& error, const QString& routine, bool fatal);

}  // namespace vt
