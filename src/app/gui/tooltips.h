#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace vt {

// frmHelp: the tooltip itself, a pale-yellow strip with one line of text that never takes
// the focus or the mouse.
class TooltipWindow : public QFrame {
  public:
    explicit TooltipWindow(QWidget* owner);
    // Shows the text with the window's top-left corner 2 pixels left of and 18 pixels
    // below `pointer`, kept on the screen.
    void ShowAt(const QString& text, const QPoint& pointer);
    QLabel* Label1 = nullptr;
};

// The tooltips of the main window's toolbar and letter buttons: each button's own toolTip(),
// shown in the program's own strip instead of the toolkit's. The tooltip of a button
// appears once the pointer has rested on it for the wake-up delay; while one is on show,
// moving straight to another button shows that one's at once. None is shown while the
// tooltips are switched off or while another window (a dialog) is active.
class Tooltips : public QObject {
  public:
    struct Timing {
        int delayMs = 1000;  // first tooltip after the pointer reaches a button
        int graceMs = 150;   // time to reach the next button and still get its tooltip at once
    };
    Tooltips(QWidget* mainWindow, std::function<bool()> tooltipsOn, Timing timing);

    // The tooltip window (null before the first tooltip) and what it shows.
    TooltipWindow* Window() const { return window_; }
    bool Showing() const { return window_ && window_->isVisible(); }
    QString Text() const { return Showing() ? window_->Label1->text() : QString(); }
    // Whether the wake-up delay or the grace period is running: once neither is, what shows
    // stays as it is until the pointer moves.
    bool Waiting() const { return delay_.isActive() || grace_.isActive(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Entered(QWidget* button);
    void Left(QWidget* button);
    void Show(QWidget* button);
    void Hide();
    bool MayShow() const;

    QWidget* main_;
    std::function<bool()> on_;
    QPointer<QWidget> current_;  // the button under the pointer
    QPointer<TooltipWindow> window_;
    QTimer delay_, grace_;
};

// Shows the tooltips of the main window's buttons. `tooltipsOn` is asked each time, so a
// change in the preferences applies at once. Call once, after the buttons exist with their
// tooltips set.
void installTooltips(QWidget* mainWindow, std::function<bool()> tooltipsOn);

}  // namespace vt
