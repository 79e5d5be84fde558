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

    QLabel* Label3;
    QLineEdit* Text1;
    QPushButton* Command1;  // &Browse...
    QListWidget* List1;     // available fields
    QPushButton* Command2;  // Add ->
    QPushButton* Command3;  // <- Remove
    QPushButton* Command4;  // Remove All
    QListWidget* List2;     // chosen fields
    QRadioButton* Option2;  // Text Delimited
    QRadioButton* Option1;  // Fixed Length
    QRadioButton* Option3;  // vCard: whole cards, the chosen fields do not apply
    QComboBox* Combo1;      // the fixed-length file's encoding, Windows-1252 first
    ProgressStrip* Picture1;
    QPushButton* Command5;  // &Cancel
    QPushButton* Command6;  // &OK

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

    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command3;  // &Browse...
    QRadioButton* Option1;  // Word For Windows
    QRadioButton* Option2;  // Word Perfect/Comma Delimited
    ProgressStrip* Picture1;
    QPushButton* Command2;  // &Cancel
    QPushButton* Command1;  // &Ok

  private:
    void ok();
    Station& station_;
};

}  // namespace vt
