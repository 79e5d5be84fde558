#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "platform/ui.h"

namespace vt {

// The Ui seam as real Qt dialogs: message boxes titled "Vantrope", the hourglass pointer,
// the beep, pending events, and the program's own modal forms.
class QtUi : public Ui {
  public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    // The start-up splash: the first question or form shown while it stands puts it away,
    // so nothing is asked behind or over it.
    void SetSplash(QWidget* splash) { splash_ = splash; }

    // The program's own file chooser.
    std::function<QString(QWidget*, Ui&, const QString&, const QString&, const QString&)>
        fileChooser;

    using Ui::Message;
    Answer Message(const QString& text, Buttons buttons, Icon icon, Answer defaultButton) override;
    void SetBusy(bool busy) override;
    void Beep() override;
    void ProcessEvents() override;
    QString ChooseFile(const QString& filters, const QString& folder,
                       const QString& title) override;
    bool LocationDialog(const QString& initial, const std::function<bool(QString&)>& ok) override;
    CreateFormText CreateForm() override;

  private:
    void putSplashAway();
    static constexpr qint64 kEventsEveryNs = 4'000'000;
    QElapsedTimer sinceEvents_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> splash_;
    bool busy_ = false;
};

}  // namespace vt
