#pragma once

// The mail-merge data file: every record on one line, the name and address rendered by the
// name and address format settings, with a header line naming the columns for Word.

#include <QString>

#include "transfer/output_file.h"

namespace vt {

class Station;

inline const QString kMailMergeBrowseTitle = QStringLiteral("Select Mailmerge File");
inline const QString kNoRecordsToMergeMessage =
    QStringLiteral("There Are No Records With Which To Create A Mailmerge File");

enum class MergeFlavour { WordForWindows, WordPerfect };

// Special › Create A Mailmerge File before its dialog: a saved record must be on show.
// Says so and returns false when none is.
bool mergeHasRecords(Station& station);

// The header line of the Word flavour for an address format (no line end).
QString mergeHeaderLine(const QString& addressFormat);

// OK of the mail-merge dialog: `path` as typed.
TransferOutcome writeMergeFile(Station& station, const QString& path, MergeFlavour flavour,
                               const TransferHooks& hooks = {});

}  // namespace vt
