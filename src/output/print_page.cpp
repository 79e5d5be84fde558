#include "output/print_page.h"

#include <algorithm>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include "records/edit_buffer.h"
#include "store/database_file.h"
#include "store/station.h"

namespace vt {

namespace {

bool writesLatin(const QString& family) {
    return !QFontDatabase::isPrivateFamily(family) && !QFontDatabase::styles(family).isEmpty() &&
           QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

QFont listingFont(const QString& family, int pointSize, bool italic, bool underline) {
    QFont font(family);
    font.setPointSize(pointSize);
    font.setItalic(italic);
    font.setUnderline(underline);
    // The chosen family and nothing else (no substitute that would move the columns), and
    // no ligatures, so that text copied or searched in a PDF reads as it was typed.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::PreferNoShaping));
    return font;
}

// Draws lines top to bottom, starting a new page when the next line does not fit.
class PageWriter {
  public:
    PageWriter(QPagedPaintDevice& device, QPainter& painter) : device_(device), painter_(painter) {}

    // Makes room for a line of `height`; false when the device could not start a page.
    bool Room(qreal height) {
        if (y_ > 0 && y_ + height > device_.height()) {
            if (!device_.newPage()) return false;
            y_ = 0;
        }
        return true;
    }
    void Text(const QFont& font, qreal x, const QString& text) {
        painter_.setFont(font);
        painter_.drawText(QPointF(x, y_ + QFontMetricsF(font, &device_).ascent()), text);
    }
    void Advance(qreal height) { y_ += height; }

  private:
    QPagedPaintDevice& device_;
    QPainter& painter_;
    qreal y_ = 0;
};

// A printer clips what lies outside its printable area, and the paper's edge is no place
// for text anyway: the listing keeps at least 15 mm from every edge, more where the printer
// cannot print that close or the user asked for wider margins.
constexpr qreal kListingMarginMm = 15;

bool useListingMargins(QPagedPaintDevice& device) {
    QPageLayout layout = device.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF now = layout.margins();
    const QMarginsF least = layout.minimumMargins();
    auto side = [](qreal a, qreal b) { return std::max({a, b, kListingMarginMm}); };
    const QMarginsF margins(side(now.left(), least.left()), side(now.top(), least.top()),
                            side(now.right(), least.right()), side(now.bottom(), least.bottom()));
    if (margins == now) return true;
    layout.setMode(QPageLayout::StandardMode);
    if (!layout.setMargins(margins)) return false;
    return device.setPageLayout(layout);
}

// The value's text cut into lines no wider than `width`: its own line breaks first, then at
// word boundaries (anywhere inside a word longer than the width).
QStringList wrapped(const QString& text, const QFont& font, QPaintDevice& device, qreal width) {
    QStringList out;
    QString plain = text;
    plain.remove(u'\r');
    for (const QString& paragraph : plain.split(u'\n')) {
        if (paragraph.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(paragraph, font, &device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            out << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

}  // namespace

QString printFamily(const QStringList& families) {
    const QString chosen = choosePrintFamily(families);
    if (!chosen.isEmpty() && writesLatin(chosen)) return chosen;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString printFamily() {
    return printFamily(QFontDatabase::families());
}

bool paintListing(QPagedPaintDevice& device, const std::vector<PrintLine>& lines,
                  const QString& family) {
    if (!useListingMargins(device)) return false;
    QPainter painter;
    if (!painter.begin(&device)) return false;
    PageWriter page(device, painter);
    const qreal pageWidth = device.width();
    for (const PrintLine& line : lines) {
        const QFont plain = listingFont(family, line.pointSize, false, line.underline);
        const QFontMetricsF metrics(plain, &device);
        // A print column is the font's average character width.
        const qreal x = (line.column - 1) * metrics.averageCharWidth();
        const qreal height = metrics.lineSpacing();
        if (!page.Room(height)) return false;
        if (!line.label.isEmpty()) page.Text(plain, 0, line.label);
        if (line.value.isEmpty()) {
            page.Advance(height);
            continue;
        }
        const QFont valueFont = listingFont(family, line.pointSize, line.italic, line.underline);
        // Long values go on over as many lines as they need, never past the right edge.
        const QStringList parts =
            wrapped(line.value, valueFont, device, std::max<qreal>(pageWidth - x, 1));
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0 && !page.Room(height)) return false;
            page.Text(valueFont, x, parts[i]);
            page.Advance(height);
        }
    }
    return painter.end();
}

QString printFailedMessage(const QString& where) {
    return QStringLiteral("The Record Could Not Be Printed On ") + where;
}

PrintOutcome Print_Record(Station& station, QPagedPaintDevice& device, const QString& where) {
    if (!Buffer_Has_Data(station)) {
        station.ui.Notice(kNoDetailToPrint);
        return PrintOutcome::NothingToPrint;
    }
    station.ui.SetBusy(true);
    const bool done = paintListing(device, recordListing(station.buffer), printFamily());
    station.ui.SetBusy(false);
    if (done) return PrintOutcome::Printed;
    station.ui.Notice(printFailedMessage(where));
    return PrintOutcome::Failed;
}

bool printFileAccepted(Station& station, const QString& file) {
    // A folder that is not there is left to the writer, which reports the page unprinted.
    if (outputPath(station, file) != OutputPath::Unusable) return true;
    station.ui.Notice(kUnableToOpenFileMessage);
    return false;
}

PrintOutcome printRecordToPdf(Station& station, const QString& file) {
    if (!printFileAccepted(station, file)) return PrintOutcome::Failed;
    if (!Buffer_Has_Data(station)) {
        station.ui.Notice(kNoDetailToPrint);
        return PrintOutcome::NothingToPrint;
    }
    QPdfWriter pdf(file);
    pdf.setCreator(QStringLiteral("Vantrope"));
    pdf.setTitle(QStringLiteral("VANTROPE RECORD LISTING"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    return Print_Record(station, pdf, file);
}

}  // namespace vt
