/*
 * Shows button tooltips in a small window of its own, driven by an event filter and two
 * single-shot timers. Enter and Leave on a watched button become Entered and Left: Entered shows
 * the strip at once or starts the delay, and Left hides it and starts the grace time. `current_`
 * is the button both timers' outcomes refer to. The filter on the main window stops the delay and
 * hides the strip when the window is hidden or loses activation.
 */
#include "app/gui/tooltips.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

namespace vt {

TooltipWindow::TooltipWindow(QWidget* owner)
    : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("frmHelp"));
    // The strip must not take the activation: the main window would get WindowDeactivate, and
    // eventFilter would hide the strip at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pale = palette();
    pale.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80));
    pale.setColor(QPalette::WindowText, Qt::black);
    setPalette(pale);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont plain = Label1->font();
    plain.setBold(false);
    Label1->setFont(plain);
    // One pixel between the frame and the text at the sides, none above and below.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->addWidget(Label1);
}

void TooltipWindow::ShowAt(const QString& text, const QPoint& pointer) {
    hide();
    Label1->setText(text);
    adjustSize();
    QPoint at = pointer + QPoint(-2, 18);
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 a strip 200
        // wide may start at 1720 at most. The inner max covers a strip wider than the screen,
        // where std::clamp would get its limits in the wrong order.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        // Near the bottom edge it goes above the pointer instead.
        if (at.y() + height() > area.bottom() + 1) at.setY(pointer.y() - height() - 2);
    }
    move(at);
    show();
    raise();
}

Tooltips::Tooltips(QWidget* mainWindow, std::function<bool()> tooltipsOn, Timing timing)
    : QObject(mainWindow), main_(mainWindow), on_(std::move(tooltipsOn)) {
    setObjectName(QStringLiteral("Tooltips"));
    delay_.setSingleShot(true);
    delay_.setInterval(timing.delayMs);
    grace_.setSingleShot(true);
    grace_.setInterval(timing.graceMs);
    connect(&delay_, &QTimer::timeout, this, [this] {
        // Checked again here, because during the delay the button may have been deleted or
        // disabled, the preference switched off or another window activated.
        if (current_ && current_->isEnabled() && MayShow()) Show(current_);
    });
    const auto buttons = mainWindow->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons)
        if (b->window() == mainWindow && !b->toolTip().isEmpty()) b->installEventFilter(this);
    mainWindow->installEventFilter(this);
}

bool Tooltips::MayShow() const {
    return on_ && on_() && main_->isActiveWindow();
}

bool Tooltips::eventFilter(QObject* watched, QEvent* event) {
    if (watched == main_) {
        // A dialog opening over the window takes the tooltip away with the activation.
        if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) {
            delay_.stop();
            Hide();
        }
        return false;
    }
    auto* button = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Enter:
            Entered(button);
            break;
        case QEvent::Leave:
            Left(button);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            // `current_` stays set, so after a press nothing shows again until the pointer leaves
            // the button and comes back.
            if (button == current_) {
                delay_.stop();
                Hide();
            }
            break;
        case QEvent::ToolTip:
            return true;  // these buttons show only their own
        default:
            break;
    }
    return false;
}

void Tooltips::Entered(QWidget* button) {
    current_ = button;
    // A disabled button counts as the strip it stands on: it has no tooltip.
    if (!on_ || !on_() || !button->isEnabled()) {
        delay_.stop();
        grace_.stop();
        Hide();
        return;
    }
    if (!main_->isActiveWindow()) return;
    // Moving between buttons sends Leave first, which hides the strip and starts the grace time.
    // With the default timing, arriving 100 ms later shows the next tooltip at once, while
    // arriving after 200 ms waits the full second.
    if (Showing() || grace_.isActive())
        Show(button);
    else
        delay_.start();
}

void Tooltips::Left(QWidget* button) {
    // A Leave from a button that is no longer the current one must not clear its successor.
    if (button != current_) return;
    current_ = nullptr;
    delay_.stop();
    if (Showing()) {
        Hide();
        grace_.start();
    }
}

void Tooltips::Show(QWidget* button) {
    // Read now: a page button's tooltip changes with the page it leads to.
    const QString text = button->toolTip();
    if (text.isEmpty()) {
        Hide();
        return;
    }
    if (!window_) window_ = new TooltipWindow(main_);
    window_->ShowAt(text, QCursor::pos());
}

void Tooltips::Hide() {
    if (window_) window_->hide();
}

void installTooltips(QWidget* mainWindow, std::function<bool()> tooltipsOn) {
    new Tooltips(mainWindow, std::move(tooltipsOn), Tooltips::Timing{});
}

}  // namespace vt
