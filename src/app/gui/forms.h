#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <functional>

#include "platform/ui.h"

namespace vt {

// Net_Locn: "Network Drive Location".
class NetLocnDialog : public QDialog {
    Q_OBJECT
  public:
    NetLocnDialog(QWidget* parent, Ui& ui, const QString& initial,
                  std::function<bool(QString&)> ok);
    bool cancelPressed() const { return cancelPressed_; }

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;

  private:
    void pressOk();
    Ui& ui_;
    std::function<bool(QString&)> ok_;
    bool cancelPressed_ = false;
};

// Create: "Create New Vantrope Database"; its only way out is its button, which says
// what is wrong instead of closing while a used row's length is not a number from 0 to
// 255. The length boxes take digits only.
class CreateDialog : public QDialog {
    Q_OBJECT
  public:
    CreateDialog(QWidget* parent, Ui& ui);
    Ui::CreateFormText typed() const;
    void reject() override {}  // Esc and the close box do nothing

    // Each control carries its name on the form as its object name, given after it here.
    std::array<QLineEdit*, 10> descriptionEdits{};  // Text1 .. Text10, one per extra field
    std::array<QLineEdit*, 10> lengthEdits{};       // Text11 .. Text20, beside them
    QPushButton* createButton;                      // Command1 "&Create Database"

  private:
    void pressCreate();
    Ui& ui_;
};

// Ident: the splash at start-up and the about box.
class IdentDialog : public QDialog {
    Q_OBJECT
  public:
    IdentDialog(QWidget* parent, bool splash);
    bool splashDone() const { return splashDone_; }

    QLabel* Label1;
    QLabel* Label6;
    QPushButton* Command1;
    QTimer* Timer1;

  private:
    bool splashDone_ = false;
};

// Locks_Clear: "Clear Vantrope Lock(s)".
class LocksClearDialog : public QDialog {
    Q_OBJECT
  public:
    LocksClearDialog(QWidget* parent, const QStringList& lines);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QListWidget* List1;
    QPushButton* Command1;
    QPushButton* Command2;
};

}  // namespace vt
