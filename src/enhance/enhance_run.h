#pragma once

// The Enhance Data run: every address record of the shared database tidied in place by the
// name and address rules, in batches, skipping records another user has locked.

#include <QString>
#include <functional>

#include "enhance/edition.h"

namespace vt {

class Station;

inline const QString kEnhanceProgressPrefix = QStringLiteral("Enhancing Data (");
inline const QString kNothingToEnhanceMessage =
    QStringLiteral("There Are No Names & Addresses To Enhance");

// A batch is committed as soon as more than this many records were visited since the last
// commit, so each transaction spans 51 records.
inline constexpr int kEnhanceBatchThreshold = 50;

// The columns the run rewrites, as read from a record (spaces trimmed, null as empty) or as
// the rules leave them.
struct EnhanceValues {
    QString title, firstName, surname, initials;
    QString addressLine1, addressLine2, addressLine3;
    QString suburb, postcode, state, country;
    QString companyName;

    bool operator==(const EnhanceValues&) const = default;
};

// The field rules of one record, in their order, each result cut to its column's width:
// names and address lines capitalised word by word, initials, suburb, postcode, state and
// country upper-cased, the company name repaired, then the address rules over the first
// line, postcode, suburb, state and country. Pure.
EnhanceValues enhanceValues(const EnhanceValues& in, const QString& edition = kEditionCountry);

// Keeps the first `width` characters of a text; a character outside the Basic Multilingual
// Plane counts once and is never split.
QString cutToWidth(const QString& text, int width);

// What a run did; the window ignores it, the command line turns it into its exit status.
struct EnhanceOutcome {
    enum class Result {
        NoRecords,  // the header count was 0: only the message was shown
        Completed,  // every batch committed
        Failed,     // an engine error ended the run; it was reported, its open batch rolled back
    };
    Result result = Result::NoRecords;
    long long visited = 0;         // rows of the cursor walked
    long long written = 0;         // rows rewritten and committed
    long long skippedLocked = 0;   // rows carrying a lock tag, left as they were
    long long skippedDeleted = 0;  // rows another station deleted after the cursor was opened
};

// Enhance_Data: tidies every record of Address_Records in cursor order with the progress
// strip showing "Enhancing Data (", the window disabled meanwhile, and comes back to the
// record that was on show (or a blank new record). Callers release this station's own
// record lock first. `onCommit`, when given, is told after each commit how many records had
// been visited by then.
EnhanceOutcome Enhance_Data(Station& station,
                            const std::function<void(long long visited)>& onCommit = {});

}  // namespace vt
