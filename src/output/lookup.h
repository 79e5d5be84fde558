#pragma once

// The address look-up a word-processor macro asks the running program for: every record
// whose surname or company name begins with a text, rendered in the line form.

#include <QString>

namespace vt {

class Station;

// The reply box's text before the first look-up.
inline const QString kText19Initial = QStringLiteral("DDE/Text19");
// The reply when nothing matches.
inline const QString kNoMatches = QStringLiteral("[NO MATCHES]");
// Separates the count and the records of a reply.
inline constexpr char16_t kRecordSeparator = u'\x1b';

// The reply for a look-up text, taken exactly as given: the match count, then ESC and the
// record's Build_Address_Block (trailing spaces removed) per match, then ESC; or
// kNoMatches. Reads the station's name and address formats at each call and the build's
// edition. Reads the database only, through a query of its own: the cursor, the edit
// buffer and the record locks are left alone. Shows no message; a database failure, even
// after some rows were read, gives kNoMatches (a partial list would look complete).
QString Dde_Lookup(Station& station, const QString& text, bool* failed = nullptr);

// What the execute request leaves in the reply box: the reply followed by one TAB.
QString lookupItemText(Station& station, const QString& text, bool* failed = nullptr);

}  // namespace vt
