#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vt {

struct EditBuffer;

inline const QString kNoDetailToPrint = QStringLiteral("There Is No Detail To Print");

// Labels stand at print column 1 and values at column 25.
inline constexpr int kLabelColumn = 1;
inline constexpr int kValueColumn = 25;

// One line of the record listing: an optional label at column 1, then the value (if any)
// at `column`. A line with neither is a blank line.
struct PrintLine {
    QString label;
    QString value;
    bool italic = false;     // the value's italic switch
    bool underline = false;  // the whole line underlined
    int pointSize = 12;
    int column = kLabelColumn;  // where the value starts

    bool operator==(const PrintLine&) const = default;
};

// The listing of what the boxes hold right now (unsaved typing included), top to bottom.
// A box holding only spaces counts as empty; values are printed as typed. The extra fields
// are not part of the listing.
std::vector<PrintLine> recordListing(const EditBuffer& buffer);

// The font family the listing is printed in, from the printer's families in the printer's
// order: the last whose name begins with "Arial" (exactly, case counts), else Liberation Sans
// (metric-compatible with Arial) when listed, else the first. Empty when there are none.
QString choosePrintFamily(const QStringList& families);

}  // namespace vt
