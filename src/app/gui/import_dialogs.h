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
    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command2;  // "&Ok"
    QPushButton* Command1;  // "&Cancel"
    QString reply;          // the width as typed; empty when cancelled

  private:
    void ok();
};

class ImportFixedDialog : public ImportFormBase {
    Q_OBJECT
  public:
    ImportFixedDialog(QWidget* parent, Station& station, const QString& fileName);
    QLabel *Label1, *Label6, *Label2, *Label3, *Label4;
    QLineEdit* Text1;
    QListWidget* List1;
    QListWidget* List2;
    QPushButton* Command1;  // "&Ok"
    QPushButton* Command2;  // "&Cancel"
    // The first records cut by the layout so far, each field under its target.
    QTableWidget* Preview;
    // Asks Field_Len for a width; replaced by tests.
    std::function<QString(const QString& target)> askWidth;
    void reject() override;  // Esc: as Cancel unless an import runs

    void AddTarget(const QString& target);  // a double-click on List1, or Enter there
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
    QLabel *Label5, *Label6, *Label1, *Label2, *Label3, *Label4;
    QLineEdit* Text1;   // field delimiter
    QLineEdit* Text2;   // text delimiter
    QCheckBox* Check1;  // "First line holds column names"
    QListWidget* List1;
    QListWidget* List2;
    QPushButton *Command1, *Command2, *Command3, *Command4, *Command5;
    // The first records split by the delimiters, each value under the target it goes to.
    QTableWidget* Preview;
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
    QLabel* Label18;  // "Select the table to import records from"
    QComboBox* Combo1;
    QLabel* Label22;  // "Table to import data from"
    QLineEdit* Text1;
    // Combo2 .. Combo19 and their captions, in the order of externalTargets().
    std::array<QComboBox*, kExternalTargetCount> mapping{};
    std::array<QLabel*, kExternalTargetCount> captions{};
    QLabel* Label20;        // "Number Of Records Imported To Database"
    QLabel* Label19;        // the running count
    QPushButton* Command1;  // "&Ok"
    QPushButton* Command2;  // "&Cancel"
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
    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command1;  // "&Browse..."
    QLabel* Label2;
    QComboBox* Combo1;
    QLabel* Label3;         // "Character Encoding"
    QComboBox* Combo2;      // kEncodingAsFileSays, then encodingChoices()
    QPushButton* Command2;  // "&Ok"
    QPushButton* Command3;  // "&Cancel"
    // The encoding chosen in Combo2; null for the file's own (or the default).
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
