#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

namespace vt {

class Station;

inline const QString kNoPrinter = QStringLiteral(
    "There Is No Printer Set Up On This Computer\nDo You Wish To Print The Record To A PDF File "
    "Instead");

// The dialogs printing goes through; tests replace them.
struct PrintDialogs {
    // The names of the printers the system offers.
    std::function<QStringList()> printers;
    // Qt's print dialog on `printer`: false when cancelled.
    std::function<bool(QPrinter& printer, QWidget* parent)> print;
    // Qt's preview dialog; `paint` draws the pages on the printer it is given.
    std::function<void(QPrinter& printer, QWidget* parent,
                       const std::function<void(QPrinter*)>& paint)>
        preview;

    static PrintDialogs Standard();
};

// "P&rint Current Record": the print dialog (Cancel prints nothing), then the record on show
// on the printer or the PDF file chosen there. With VANTROPE_PRINT_TO naming a file, the
// page goes there as PDF without any dialog.
void printFromWindow(Station& station, QWidget* parent, const PrintDialogs& dialogs);
// "Print Pre&view": the record on show in Qt's preview, which can print it from there.
void previewFromWindow(Station& station, QWidget* parent, const PrintDialogs& dialogs);

}  // namespace vt
