#pragma once

// The Export dialog's work: every record written to a text file, the chosen fields in the
// chosen order, either comma-delimited lines or fixed-width records back to back.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "transfer/output_file.h"

namespace vt {

class Station;
class TextEncoding;

inline const QString kNoFieldsMessage = QStringLiteral("No Fields Have Been Specified For Output");
inline const QString kExportBrowseTitle = QStringLiteral("Export Data");
inline const QString kNoRecordsToExportMessage = QStringLiteral("There Are No Records To Export");

// File › Export Data before its dialog: a saved record must be on show. Says so and
// returns false when none is. The command line asks the same after showing the first
// record.
bool exportHasRecords(Station& station);

// One entry of the available-field list.
struct ExportField {
    QString label;
    int width = 0;  // in the fixed-length layout
};

// The available fields in list order: the standard fields, "Fullname", then each extra
// field in use under its caption.
std::vector<ExportField> exportFields(const Station& station);

// "Address Line 1" -> "Address_Line_1": trimmed, every space an underscore.
QString Underscore_Name(const QString& label);

// The chosen-field list: entries read "Field NN - LABEL".
QString chosenEntry(int position, const QString& label);
QString chosenLabel(const QString& entry);  // the label, from the 12th character
// Appends each label not chosen yet, in the order given.
void addChosen(QStringList& chosen, const QStringList& labels);
// Removes the entries at these rows and numbers the rest again from 01.
void removeChosen(QStringList& chosen, const std::vector<int>& rows);

// OK of the Export dialog: `path` as typed, `chosen` the chosen-field entries in order.
// Fixed-length records are written in `encoding` (nullptr: Windows-1252), widths counting
// characters; values it cannot hold are counted in the completion message.
TransferOutcome exportRecords(Station& station, const QString& path, const QStringList& chosen,
                              bool fixedLength, const TransferHooks& hooks = {},
                              const std::shared_ptr<const TextEncoding>& encoding = nullptr);

}  // namespace vt
