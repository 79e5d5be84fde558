#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "transfer/output_file.h"

namespace vt {

class Station;
class ProgressStrip;

// The Export form: "Export Data".
class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    ExportDialog(QWidget* parent, Station& station);

    // Each control carries its name on the form as its object name, given after it here.
    QLabel* promptLabel;            // Label3
    QLineEdit* fileEdit;            // Text1
    QPushButton* browseButton;      // Command1 "&Browse..."
    QListWidget* availableList;     // List1: the fields there are
    QPushButton* addButton;         // Command2 "Add ->"
    QPushButton* removeButton;      // Command3 "<- Remove"
    QPushButton* removeAllButton;   // Command4 "Remove All"
    QListWidget* chosenList;        // List2: the fields chosen, in order
    QRadioButton* delimitedOption;  // Option2 "Text Delimited"
    QRadioButton* fixedOption;      // Option1 "Fixed Length"
    QRadioButton* vcardOption;      // Option3: whole cards, the chosen fields do not apply
    QComboBox* encodingCombo;       // Combo1: the fixed-length file's encoding, Windows-1252 first
    ProgressStrip* progressStrip;   // Picture1
    QPushButton* cancelButton;      // Command5 "&Cancel"
    QPushButton* okButton;          // Command6 "&OK"

  private:
    void setChosen(const QStringList& entries);
    QStringList chosen() const;
    void ok();
    Station& station_;
};

// The mail-merge form: "Create A Mailmerge File".
class MMergeDialog : public QDialog {
    Q_OBJECT
  public:
    MMergeDialog(QWidget* parent, Station& station);

    QLabel* promptLabel;              // Label1
    QLineEdit* fileEdit;              // Text1
    QPushButton* browseButton;        // Command3 "&Browse..."
    QRadioButton* wordOption;         // Option1 "Word For Windows"
    QRadioButton* wordPerfectOption;  // Option2 "Word Perfect/Comma Delimited"
    ProgressStrip* progressStrip;     // Picture1
    QPushButton* cancelButton;        // Command2 "&Cancel"
    QPushButton* okButton;            // Command1 "&Ok"

  private:
    void ok();
    Station& station_;
};

}  // namespace vt
