/*
 * Answers the program's questions with modal Qt boxes and forms, and handles the wait pointer, the
 * beep and pending events during long runs. Message, ChooseFile, LocationDialog and CreateForm
 * first call putSplashAway, then hold the caller until the person has finished. They share parent_
 * as the window they open over. The busy flag mirrors the override pointer, so pointer changes
 * have to go through SetBusy.
 */
#include "app/gui/qt_ui.h"

#include <QApplication>
#include <QMessageBox>

#include "app/gui/dialog_place.h"
#include "app/gui/forms.h"

namespace vt {

Answer QtUi::Message(const QString& text, Buttons buttons, Icon icon, Answer defaultButton) {
    // The pointer is normal whenever a message is up.
    putSplashAway();
    const bool wasBusy = busy_;
    if (wasBusy) SetBusy(false);
    QMessageBox box(parent_);
    box.setWindowTitle(kMessageTitle);
    box.setText(text);
    placeCentred(&box);
    switch (icon) {
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::None:
            break;
    }
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case Buttons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
    }
    // Has to follow setStandardButtons: Qt ignores a default button that the box does not contain.
    switch (defaultButton) {
        case Answer::Ok:
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case Answer::Yes:
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case Answer::No:
            box.setDefaultButton(QMessageBox::No);
            break;
        case Answer::Cancel:
            box.setDefaultButton(QMessageBox::Cancel);
            break;
        case Answer::Retry:
            box.setDefaultButton(QMessageBox::Retry);
            break;
    }
    const int r = box.exec();
    switch (r) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Retry:
            return Answer::Retry;
        case QMessageBox::Ok:
            return Answer::Ok;
        default:
            // Cancel has no case above and arrives here. A Yes/No box offers no Cancel, so its
            // fallback is No and its callers need not expect a third answer.
            return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

// Hides the splash without deleting it, so ownership stays elsewhere. Clearing the pointer makes
// later calls do nothing; a splash already destroyed reads as null through QPointer.
void QtUi::putSplashAway() {
    if (!splash_) return;
    splash_->hide();
    splash_ = nullptr;
}

void QtUi::SetBusy(bool busy) {
    // Qt stacks override cursors, so a repeated request must not push or pop again. Two
    // SetBusy(true) calls push one wait cursor, and a single SetBusy(false) removes it.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtUi::Beep() {
    QApplication::beep();
}

void QtUi::ProcessEvents() {
    // Long runs ask after every row. The events run when a few milliseconds have passed
    // since they last ran: soon enough that the window answers at once, without polling
    // the system a hundred thousand times in a list build.
    if (sinceEvents_.isValid() && sinceEvents_.nsecsElapsed() < kEventsEveryNs) return;
    // The first call gets here at once because the timer is not yet valid. Handlers run inside
    // this call, in the middle of the caller's work.
    QApplication::processEvents();
    ++eventRounds_;
    // Restarted after the events are handled, so their own time does not count. Calls 1 and 3 ms
    // later return early; one at 4 ms runs the events again.
    sinceEvents_.start();
}

QString QtUi::ChooseFile(const QString& filters, const QString& folder, const QString& title) {
    putSplashAway();
    // With no chooser set, the result is an empty string.
    return fileChooser ? fileChooser(parent_, *this, filters, folder, title) : QString();
}

bool QtUi::LocationDialog(const QString& initial, const std::function<bool(QString&)>& ok) {
    putSplashAway();
    NetLocnDialog dialog(parent_, *this, initial, ok);
    return dialog.exec() == QDialog::Accepted;
}

Ui::CreateFormText QtUi::CreateForm() {
    putSplashAway();
    CreateDialog dialog(parent_, *this);
    // The outcome of exec is not examined, so typed() supplies the result after a cancel too.
    dialog.exec();
    return dialog.typed();
}

}  // namespace vt
