#include "app/gui/print_dialogs.h"

#include <QDir>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "output/print_page.h"
#include "records/edit_buffer.h"
#include "store/station.h"

namespace vt {

namespace {

// Where the pages went, for the failure message: the PDF file or the printer.
QString destination(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return QDir::toNativeSeparators(printer.outputFileName());
    return printer.printerName();
}

// The record's PDF file when VANTROPE_PRINT_TO names one; empty otherwise.
QString printToFile() {
    return qEnvironmentVariable("VANTROPE_PRINT_TO");
}

// A printer that writes a PDF file, rather than showing a preview or feeding a printer.
bool writesFile(QPrinter& printer) {
    const QPaintEngine* engine = printer.paintEngine();
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
           engine && engine->type() == QPaintEngine::Pdf;
}

void usePdfFile(QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir::home().filePath(QStringLiteral("Vantrope Record.pdf")));
}

// The printer for the dialogs; with no printer set up, a PDF file once the person agrees.
bool preparePrinter(Station& station, QPrinter& printer, const PrintDialogs& dialogs) {
    if (!dialogs.printers().isEmpty()) return true;
    if (!station.ui.AskYesNo(kNoPrinter)) return false;
    usePdfFile(printer);
    return true;
}

}  // namespace

PrintDialogs PrintDialogs::Standard() {
    PrintDialogs d;
    d.printers = [] { return QPrinterInfo::availablePrinterNames(); };
    d.print = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print Current Record"));
        return dialog.exec() == QDialog::Accepted;
    };
    d.preview = [](QPrinter& printer, QWidget* parent,
                   const std::function<void(QPrinter*)>& paint) {
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print Preview"));
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, paint);
        dialog.exec();
    };
    return d;
}

// What both entries do before any dialog: print to the file VANTROPE_PRINT_TO names, or
// refuse an empty record. True when that settled it.
static bool settledWithoutDialog(Station& station) {
    if (const QString file = printToFile(); !file.isEmpty()) {
        printRecordToPdf(station, file);
        return true;
    }
    if (!Buffer_Has_Data(station)) {
        station.ui.Notice(kNoDetailToPrint);
        return true;
    }
    return false;
}

void printFromWindow(Station& station, QWidget* parent, const PrintDialogs& dialogs) {
    if (settledWithoutDialog(station)) return;
    QPrinter printer(QPrinter::HighResolution);
    if (!preparePrinter(station, printer, dialogs)) return;
    if (!dialogs.print(printer, parent)) return;
    if (writesFile(printer) && !printFileAccepted(station, printer.outputFileName())) return;
    const PrintOutcome outcome = Print_Record(station, printer, destination(printer));
    // A printer may fail only once the pages are handed over.
    if (outcome == PrintOutcome::Printed && printer.printerState() == QPrinter::Error)
        station.ui.Notice(printFailedMessage(destination(printer)));
}

void previewFromWindow(Station& station, QWidget* parent, const PrintDialogs& dialogs) {
    if (settledWithoutDialog(station)) return;
    QPrinter printer(QPrinter::HighResolution);
    // Looking needs no printer; printing from the preview then offers the PDF file.
    if (dialogs.printers().isEmpty()) usePdfFile(printer);
    // What the boxes show now is what the preview shows and prints, however often it
    // redraws.
    const std::vector<PrintLine> lines = recordListing(station.buffer);
    const QString family = printFamily();
    bool failed = false;
    QString where;
    dialogs.preview(printer, parent, [&](QPrinter* target) {
        if (writesFile(*target) && !printFileAccepted(station, target->outputFileName())) return;
        if (paintListing(*target, lines, family) && target->printerState() != QPrinter::Error)
            return;
        failed = true;
        where = destination(*target);
    });
    if (failed) station.ui.Notice(printFailedMessage(where));
}

}  // namespace vt
