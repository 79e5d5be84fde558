#include "app/gui/dialog_place.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace vt {

namespace {

// Centres its form on every show, before the form reaches the screen.
class Placer : public QObject {
  public:
    Placer(QWidget* form, Border border) : QObject(form), form_(form), border_(border) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != form_) return false;
        if (event->type() == QEvent::Show) {
            place();
            // A message box takes its final size in its own show handler, just after this.
            fresh_ = true;
            QTimer::singleShot(0, this, [this] { fresh_ = false; });
        } else if (event->type() == QEvent::Resize && fresh_) {
            centre();
        }
        return false;
    }

  private:
    void place() {
        form_->ensurePolished();
        if (QLayout* layout = form_->layout()) layout->activate();
        const int caption = captionWidth(*form_);
        if (border_ == Border::Fixed) {
            // Recomputed on every show: a form's contents may change between shows.
            form_->setMinimumSize(0, 0);
            form_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            // Not adjustSize: it would cut a wide form down to part of the screen.
            QSize want = form_->sizeHint().expandedTo(form_->minimumSizeHint());
            if (!want.isValid()) want = form_->size();
            form_->setFixedSize(std::max(want.width(), caption), want.height());
        } else {
            const QSize hint = form_->sizeHint().expandedTo(form_->minimumSizeHint());
            if (hint.isValid()) form_->resize(form_->size().expandedTo(hint));
            if (form_->width() < caption) form_->resize(caption, form_->height());
        }
        centre();
    }

    void centre() {
        const QRect area = placementArea(form_);
        if (area.isEmpty()) return;
        // The frame the window manager adds counts, once it is known.
        const QSize margins = form_->frameGeometry().size() - form_->geometry().size();
        QRect frame(QPoint(0, 0), form_->size() + margins.expandedTo(QSize(0, 0)));
        frame.moveCenter(area.center());
        form_->move(frame.topLeft());
    }

    QWidget* form_;
    Border border_;
    bool fresh_ = false;
};

}  // namespace

int captionWidth(const QWidget& form) {
    if (form.windowTitle().isEmpty() || (form.windowFlags() & Qt::FramelessWindowHint)) return 0;
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.15);
    return QFontMetrics(title).horizontalAdvance(form.windowTitle()) + 130;
}

QRect placementArea(const QWidget* form) {
    const QScreen* screen = nullptr;
    if (const QWidget* parent = form->parentWidget()) screen = parent->window()->screen();
    if (!screen)
        if (const QWidget* active = QApplication::activeWindow(); active && active != form)
            screen = active->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeCentred(QWidget* form, Border border) {
    if (border == Border::Fixed) {
        form->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
        form->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
    form->installEventFilter(new Placer(form, border));
}

}  // namespace vt
