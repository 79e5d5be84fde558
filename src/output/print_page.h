#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "output/print_record.h"

class QPagedPaintDevice;

namespace vt {

class Station;

// The family the listing is printed in: choosePrintFamily over `families` (the installed
// families stand for the printer's), or the platform's sans-serif when that family has no
// font that writes Latin text.
QString printFamily(const QStringList& families);
QString printFamily();  // over every installed family

// Draws the listing on the device from the top-left corner of its printable area, in
// `family`, first widening the device's margins to at least 15 mm on every side (and to
// what the printer can reach). Values wrap at the right edge of the printable area, continuing at
// their own column; a line that does not fit below the last one starts a new page. The device must
// not have a painter yet. False when the device refused to start or finish the document.
bool paintListing(QPagedPaintDevice& device, const std::vector<PrintLine>& lines,
                  const QString& family);

enum class PrintOutcome { Printed, NothingToPrint, Failed };

// Print_Record: the record on show onto `device`. An empty record is refused with "There
// Is No Detail To Print"; a device that fails is reported naming `where` (a printer or a
// file). Either way nothing else changes.
PrintOutcome Print_Record(Station& station, QPagedPaintDevice& device, const QString& where);

// Whether a PDF may be written at `file`: never over the open database or its journals,
// never into a folder, pipe or device, as an export's file. Says "Unable To Open File Or
// Invalid File Name" when not.
bool printFileAccepted(Station& station, const QString& file);

// The same into a PDF file (A4, 15 mm margins), overwriting it once printFileAccepted.
PrintOutcome printRecordToPdf(Station& station, const QString& file);

// The failure message for `where`.
QString printFailedMessage(const QString& where);

}  // namespace vt
