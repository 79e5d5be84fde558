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

    // Each control carries its name on the form as its object name, given after it here.
    QLabel* promptLine1;        // Label1
    QLabel* promptLine2;        // Label2
    QLineEdit* locationEdit;    // Text1: a folder or a server location
    QPushButton* okButton;      // Command1 "&Ok"
    QPushButton* cancelButton;  // Command2 "&Cancel"
    QPushButton* browseButton;  // Command3 "&Browse..."

  private:
    void pressOk();
    Ui& ui_;
    std::function<bool(QString&)> ok_;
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

    QLabel* versionCaption;  // Label1, on the picture
    QLabel* taglineLabel;    // Label6
    QPushButton* okButton;   // Command1 "&OK", shown in the about box only
    QTimer* splashTimer;     // Timer1: the splash's 3 seconds

  private:
    bool splashDone_ = false;
};

// Locks_Clear: "Clear Vantrope Lock(s)".
class LocksClearDialog : public QDialog {
    Q_OBJECT
  public:
    LocksClearDialog(QWidget* parent, const QStringList& lines);

    QLabel* explanationLabel;   // Label1
    QLabel* warningLabel;       // Label2
    QLabel* listCaption;        // Label3
    QListWidget* locksList;     // List1: the locks held, one line each
    QPushButton* okButton;      // Command1 "&Ok"
    QPushButton* cancelButton;  // Command2 "&Cancel"
};

}  // namespace vt
