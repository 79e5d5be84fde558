#pragma once

// The import dialogs: Import (the file and its format), Import_Delimited, Import_Fixed and
// Field_Len. Thin forms over transfer/import.h.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>

#include "transfer/encoding.h"
#include "transfer/import.h"
#include "transfer/import_external.h"

namespace vt {

class Station;

// Base of the four: a failure met in a handler closes the form and is handed on once the
// form is gone (RethrowFailure after exec), so nothing crosses the event loop.
class ImportFormBase : public QDialog {
    Q_OBJECT
  public:
    ImportFormBase(QWidget* parent, Station& station);
    std::exception_ptr failure;
    void RethrowFailure();

  protected:
    template <class Fn>
    void guarded(Fn&& fn);
    Station& station_;
};

class FieldLenDialog : public ImportFormBase {
    Q_OBJECT
  public:
    FieldLenDialog(QWidget* parent, Station& station, const QString& target);
    // Each control carries its name on the form as its object name, given after it here.
    QLabel* promptLabel;        // Label1
    QLineEdit* widthEdit;       // Text1
    QPushButton* okButton;      // Command2 "&Ok"
    QPushButton* cancelButton;  // Command1 "&Cancel"
    QString reply;              // the width as typed; empty when cancelled

  private:
    void ok();
};

class ImportFixedDialog : public ImportFormBase {
    Q_OBJECT
  public:
    ImportFixedDialog(QWidget* parent, Station& station, const QString& fileName);
    QLabel* sourceCaption;        // Label1 "Import Data From"
    QLabel* fileNameLabel;        // Label6
    QLabel* recordLengthCaption;  // Label2 "Record Length"
    QLineEdit* recordLengthEdit;  // Text1
    QListWidget* targetList;      // List1: the fields a layout entry can go to
    QListWidget* layoutList;      // List2: the layout, one entry per field
    QLabel* countCaption;         // Label3
    QLabel* countLabel;           // Label4: the running count
    QPushButton* okButton;        // Command1 "&Ok"
    QPushButton* cancelButton;    // Command2 "&Cancel"
    // Preview: the first records cut by the layout so far, each field under its target.
    QTableWidget* preview;
    // Asks Field_Len for a width; replaced by tests.
    std::function<QString(const QString& target)> askWidth;
    void reject() override;  // Esc: as Cancel unless an import runs

    void AddTarget(const QString& target);  // a double-click on targetList, or Enter there
    QStringList Layout() const;
    std::shared_ptr<const TextEncoding> encoding;  // the Import dialog's choice; null: default

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ok();
    void showPreview();
    bool running_ = false;
};

class ImportDelimitedDialog : public ImportFormBase {
    Q_OBJECT
  public:
    ImportDelimitedDialog(QWidget* parent, Station& station, const QString& fileName);
    QLabel* sourceCaption;          // Label5 "Import Data From"
    QLabel* fileNameLabel;          // Label6
    QLabel* fieldDelimiterCaption;  // Label1
    QLineEdit* fieldDelimiterEdit;  // Text1
    QLabel* textDelimiterCaption;   // Label2
    QLineEdit* textDelimiterEdit;   // Text2
    QCheckBox* headingLineCheck;    // Check1 "First line holds column names"
    QListWidget* targetList;        // List1: the fields a value can go to
    QListWidget* mappingList;       // List2: the mapping, one entry per value position
    QPushButton* addButton;         // Command1 "Add ->"
    QPushButton* removeButton;      // Command2 "<- Remove"
    QPushButton* removeAllButton;   // Command3 "Remove All"
    QLabel* countCaption;           // Label3
    QLabel* countLabel;             // Label4: the running count
    QPushButton* okButton;          // Command4 "&Ok"
    QPushButton* cancelButton;      // Command5 "&Cancel"
    // Preview: the first records split by the delimiters, each value under its target.
    QTableWidget* preview;
    void reject() override;

    QStringList Mapping() const;
    std::shared_ptr<const TextEncoding> encoding;  // the Import dialog's choice; null: guess

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void add();
    void remove();
    void setMapping(const QStringList& entries);
    void ok();
    void readSample();   // the file again: the delimiters or the header changed
    void showPreview();  // the same records again: the mapping changed
    DelimitedSample sample_;
    bool running_ = false;
};

// The heading of a preview column that no mapping entry or layout entry takes.
inline const QString kNotImportedHeading = QStringLiteral("(not imported)");
// What a preview shows for a line end (CR LF, CR or LF).
inline const QString kLineEndSign = QStringLiteral("\u21B5");

// Import_External: the mapping of a foreign table's columns onto the address fields.
class ImportExternalDialog : public ImportFormBase {
    Q_OBJECT
  public:
    // `handOver` is what the Import dialog opened: the source, its table list or its one
    // table, and the source file's name for messages.
    ImportExternalDialog(QWidget* parent, Station& station, ExternalHandOver handOver,
                         const QString& fileName);
    QLabel* tableListCaption;   // Label18 "Select the table to import records from"
    QComboBox* tableListCombo;  // Combo1: the source's tables (Access)
    QLabel* tableCaption;       // Label22 "Table to import data from"
    QLineEdit* tableEdit;       // Text1: the one table's name (the one-table formats)
    // Combo2 .. Combo19 and their captions, in the order of externalTargets().
    std::array<QComboBox*, kExternalTargetCount> mapping{};
    std::array<QLabel*, kExternalTargetCount> captions{};
    QLabel* countCaption;       // Label20 "Number Of Records Imported To Database"
    QLabel* countLabel;         // Label19: the running count
    QPushButton* okButton;      // Command1 "&Ok"
    QPushButton* cancelButton;  // Command2 "&Cancel"
    QComboBox* Combo(int n) const { return mapping[size_t(n - 2)]; }  // Combo2 .. Combo19
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void chooseTable(const QString& table);
    void ok();
    ExternalHandOver handOver_;
    QString fileName_;
    bool running_ = false;
};

class ImportDialog : public ImportFormBase {
    Q_OBJECT
  public:
    ImportDialog(QWidget* parent, Station& station);
    QLabel* fileCaption;        // Label1 "Import Data From"
    QLineEdit* fileEdit;        // Text1: the source file
    QPushButton* browseButton;  // Command1 "&Browse..."
    QLabel* formatCaption;      // Label2 "Select Import Data Format"
    QComboBox* formatCombo;     // Combo1
    QLabel* encodingCaption;    // Label3 "Character Encoding"
    QComboBox* encodingCombo;   // Combo2: kEncodingAsFileSays, then encodingChoices()
    QPushButton* okButton;      // Command2 "&Ok"
    QPushButton* cancelButton;  // Command3 "&Cancel"
    // The encoding chosen in encodingCombo; null for the file's own (or the default).
    std::shared_ptr<const TextEncoding> Encoding() const;
    // The next dialogs; replaced by tests.
    std::function<void(const QString&file)> showFixed, showDelimited;
    std::function<void(ExternalHandOver&, const QString& file)> showExternal;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void browse();
    void ok();
    void applyExtensionRule();
    bool warning_ = false;
};

// The first entry of the encoding box: the table's mark, or the text file's own guess.
inline const QString kEncodingAsFileSays = QStringLiteral("As The File Says");

// File > Import Data: the Import dialog, modal, with its failures handed on.
void showImportDialog(QWidget* parent, Station& station);

}  // namespace vt
