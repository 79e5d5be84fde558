#include "app/gui/progress_strip.h"

#include <QPainter>
#include <algorithm>

namespace vt {

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture99"));
    setFixedHeight(18);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    setPalette(p);
}

void ProgressStrip::Show(const QString& text, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // A long run reports every row; the strip is drawn again only when what it shows
    // changes: its text, or the width of its filled part in whole pixels.
    const bool same =
        text == text_ && int(double(width()) * fraction) == int(double(width()) * fraction_);
    text_ = text;
    fraction_ = fraction;
    if (!same) repaint();  // at once, even inside a long run
}

void ProgressStrip::Clear() {
    text_.clear();
    fraction_ = 0;
    repaint();
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    const QColor darkRed(0x80, 0x00, 0x00);
    p.setPen(darkRed);
    p.drawText(rect(), Qt::AlignCenter, text_);
    // The filled part shows the text inverted, white on dark red, so it stays readable.
    const QRect filled(0, 0, int(double(width()) * fraction_), height());
    p.fillRect(filled, darkRed);
    p.setClipRect(filled);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace vt
