/*
 * Builds the forms for a data export and for a mail-merge file, and turns a press of OK into one
 * call of the transfer code. The slot runs ok() inside guarded(); ok() reads the controls, hands
 * the file name, the choices and a set of progress hooks to the transfer routine, and gets a
 * TransferOutcome back. A Refused outcome keeps the form open with the focus on what has to be
 * corrected, while other results close it through accept(). Both forms keep a reference to the
 * Station, which must outlive them, and share browse() for choosing the file.
 */
#include "app/gui/export_dialogs.h"

#include "app/gui/dialog_place.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/gui/named.h"
#include "app/gui/progress_strip.h"
#include "platform/db_error.h"
#include "platform/ui.h"
#include "records/report_error.h"
#include "store/station.h"
#include "transfer/encoding.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "transfer/mmerge.h"
#include "transfer/vcard.h"

namespace vt {

namespace {

// The dialog's own progress box: the whole-number percentage over a filled bar.
TransferHooks dialogHooks(QDialog* dialog, ProgressStrip* bar) {
    // The hooks hold plain pointers to the form and its bar, so they must not be called once
    // either is gone.
    TransferHooks hooks;
    hooks.setEnabled = [dialog](bool on) { dialog->setEnabled(on); };
    // The counts become doubles before the division, which would otherwise drop the fraction. With
    // 1 of 3 done the share is 0.333, the text reads 33% and the bar gets the unrounded share.
    // llrint follows the current rounding mode, by default nearest with halves to even, so 1 of 8
    // (12.5) reads 12%.
    hooks.progress = [bar](long long done, long long total) {
        const double share = double(done) / double(total);
        bar->Show(QString::number(std::llrint(100.0 * share)) + u'%', share);
    };
    return hooks;
}

// The chooser as every Browse button uses it: the path into the box, or the focus back.
void browse(Station& station, QLineEdit* box, const QString& title) {
    station.ui.SetBusy(true);
    // The chooser is given the program's current directory, not the path that may already stand in
    // the box.
    const QString path = station.ui.ChooseFile(QString(), QDir::currentPath(), title);
    station.ui.SetBusy(false);
    // An empty path means that no file was chosen; what the user had typed in the box is then left
    // as it was.
    if (path.isEmpty())
        box->setFocus();
    else
        box->setText(path);
}

// A failure that is not the database's or the file's own still becomes the routine's
// message; nothing may leave a slot through the event loop.
template <class Fn>
void guarded(Station& station, const QString& routine, QDialog* dialog, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        // The exception may have come after the hooks disabled the form or while the busy state
        // was on. Both are undone before the notice, as the code that would normally have done so
        // was cut short.
        dialog->setEnabled(true);
        station.ui.SetBusy(false);
        station.ui.Notice(errorMessage(err::Generic, QString::fromLocal8Bit(e.what()), routine));
        // Unlike a refused outcome, which leaves the form open for another try, an exception ends
        // it as if it had been cancelled.
        dialog->reject();
    }
}

}  // namespace

// The controls are children of the dialog, which deletes them, so the public pointers are valid
// just as long as the dialog is. Signals are connected last, after the starting state is set, so
// filling the form triggers none of these handlers.
ExportDialog::ExportDialog(QWidget* parent, Station& station) : QDialog(parent), station_(station) {
    setObjectName(QStringLiteral("Export"));
    setWindowTitle(QStringLiteral("Export Data"));
    placeCentred(this);
    auto* layout = new QVBoxLayout(this);
    promptLabel =
        named(new QLabel(QStringLiteral("Please enter the full filename including the path "
                                        "in which the exported data is to be written."),
                         this),
              QStringLiteral("Label3"));
    promptLabel->setWordWrap(true);
    layout->addWidget(promptLabel);
    auto* pathRow = new QHBoxLayout;
    fileEdit = named(new QLineEdit(this), QStringLiteral("Text1"));
    browseButton =
        named(new QPushButton(QStringLiteral("&Browse..."), this), QStringLiteral("Command1"));
    pathRow->addWidget(fileEdit, 1);
    pathRow->addWidget(browseButton);
    layout->addLayout(pathRow);

    auto* lists = new QHBoxLayout;
    availableList = named(new QListWidget(this), QStringLiteral("List1"));
    // A click toggles one row and leaves the others selected, so several fields can be added with
    // a single press of Add.
    availableList->setSelectionMode(QAbstractItemView::MultiSelection);
    // A field is known by its label from here on: the label is what moves to the chosen list and
    // what exportRecords receives.
    for (const ExportField& f : exportFields(station)) availableList->addItem(f.label);
    auto* buttons = new QVBoxLayout;
    addButton = named(new QPushButton(QStringLiteral("Add ->"), this), QStringLiteral("Command2"));
    removeButton =
        named(new QPushButton(QStringLiteral("<- Remove"), this), QStringLiteral("Command3"));
    removeAllButton =
        named(new QPushButton(QStringLiteral("Remove All"), this), QStringLiteral("Command4"));
    buttons->addStretch();
    for (QPushButton* b : {addButton, removeButton, removeAllButton}) buttons->addWidget(b);
    buttons->addStretch();
    chosenList = named(new QListWidget(this), QStringLiteral("List2"));
    chosenList->setSelectionMode(QAbstractItemView::SingleSelection);
    lists->addWidget(availableList, 1);
    lists->addLayout(buttons);
    lists->addWidget(chosenList, 1);
    layout->addLayout(lists);

    auto* bottom = new QHBoxLayout;
    delimitedOption =
        named(new QRadioButton(QStringLiteral("Text Delimited"), this), QStringLiteral("Option2"));
    fixedOption =
        named(new QRadioButton(QStringLiteral("Fixed Length"), this), QStringLiteral("Option1"));
    vcardOption = named(new QRadioButton(kVcardFormat, this), QStringLiteral("Option3"));
    // Radio buttons with the same parent exclude each other, so this one check settles the group,
    // and ok() can rely on one of the three being set.
    delimitedOption->setChecked(true);
    // Only the fixed-length layout is written in a chosen encoding.
    encodingCombo = named(new QComboBox(this), QStringLiteral("Combo1"));
    encodingCombo->addItems(encodingChoices());
    // Matches the delimited format checked above. After this the toggled signal keeps the box in
    // step, and it also fires with false when another format takes over from the fixed-length one.
    encodingCombo->setEnabled(false);
    connect(fixedOption, &QRadioButton::toggled, encodingCombo, &QWidget::setEnabled);
    progressStrip = named(new ProgressStrip(this), QStringLiteral("Picture1"));
    cancelButton =
        named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command5"));
    okButton = named(new QPushButton(QStringLiteral("&OK"), this), QStringLiteral("Command6"));
    okButton->setDefault(true);
    bottom->addWidget(delimitedOption);
    bottom->addWidget(fixedOption);
    bottom->addWidget(vcardOption);
    bottom->addWidget(encodingCombo);
    bottom->addWidget(progressStrip, 1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(okButton);
    layout->addLayout(bottom);

    connect(browseButton, &QPushButton::clicked, this,
            [this] { browse(station_, fileEdit, kExportBrowseTitle); });
    connect(addButton, &QPushButton::clicked, this, [this] {
        // Add works on a copy of the chosen labels and writes the whole list back at the end. Rows
        // are taken from top to bottom, so fields selected together are handed to addChosen in the
        // order of the available list, not in the order they were clicked.
        QStringList entries = chosen();
        for (int i = 0; i < availableList->count(); ++i) {
            QListWidgetItem* item = availableList->item(i);
            if (!item->isSelected()) continue;
            addChosen(entries, {item->text()});
            // Clearing the selection keeps the next press of Add from sending the same field
            // again.
            item->setSelected(false);
        }
        setChosen(entries);
    });
    connect(removeButton, &QPushButton::clicked, this, [this] {
        // The row numbers are collected in rising order before anything is removed, and they index
        // the same order that chosen() returns. Removing rows inside this loop would shift the
        // ones after them.
        std::vector<int> rows;
        for (int i = 0; i < chosenList->count(); ++i)
            if (chosenList->item(i)->isSelected()) rows.push_back(i);
        QStringList entries = chosen();
        removeChosen(entries, rows);
        setChosen(entries);
    });
    connect(removeAllButton, &QPushButton::clicked, this, [this] { chosenList->clear(); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is delivered from the event loop, so ok() runs inside guarded() to turn a standard
    // exception into a notice there.
    connect(okButton, &QPushButton::clicked, this,
            [this] { guarded(station_, QStringLiteral("Export"), this, [this] { ok(); }); });
}

// Replaces the whole list, which also drops its selection. The widget itself is the store of the
// chosen fields and their order; no second copy has to be kept in step.
void ExportDialog::setChosen(const QStringList& entries) {
    chosenList->clear();
    chosenList->addItems(entries);
}

QStringList ExportDialog::chosen() const {
    QStringList entries;
    for (int i = 0; i < chosenList->count(); ++i) entries << chosenList->item(i)->text();
    return entries;
}

// Runs the export in the chosen format and decides from its outcome whether the form closes. The
// vCard branch passes neither the chosen fields nor an encoding. The other branch passes the
// encoding even for delimited text, when its box is disabled, together with the flag that tells
// the two layouts apart.
void ExportDialog::ok() {
    const TransferOutcome outcome =
        vcardOption->isChecked()
            ? exportVcard(station_, fileEdit->text(), 4, dialogHooks(this, progressStrip))
            : exportRecords(station_, fileEdit->text(), chosen(), fixedOption->isChecked(),
                            dialogHooks(this, progressStrip),
                            TextEncoding::byName(encodingCombo->currentText()));
    if (outcome.result != TransferOutcome::Result::Refused) {
        accept();
        return;
    }
    // The refusal concerns the choice of fields, so the focus goes to the list they are picked
    // from and the file name is left alone.
    if (outcome.focus == TransferOutcome::Focus::Fields) {
        availableList->setFocus();
        return;
    }
    // With the whole name selected, the next keystroke replaces it.
    fileEdit->selectAll();
    fileEdit->setFocus();
}

// Set up like the export form, with a grid in place of nested rows and no field lists.
MMergeDialog::MMergeDialog(QWidget* parent, Station& station) : QDialog(parent), station_(station) {
    setObjectName(QStringLiteral("MMerge"));
    setWindowTitle(QStringLiteral("Create A Mailmerge File"));
    placeCentred(this);
    auto* layout = new QGridLayout(this);
    promptLabel = named(new QLabel(QStringLiteral("Output MailMerge Filename"), this),
                        QStringLiteral("Label1"));
    fileEdit = named(new QLineEdit(this), QStringLiteral("Text1"));
    browseButton =
        named(new QPushButton(QStringLiteral("&Browse..."), this), QStringLiteral("Command3"));
    wordOption = named(new QRadioButton(QStringLiteral("Word For Windows"), this),
                       QStringLiteral("Option1"));
    wordPerfectOption =
        named(new QRadioButton(QStringLiteral("Word Perfect/Comma Delimited"), this),
              QStringLiteral("Option2"));
    // One of the two flavours is checked from the start, so ok() needs no case for neither.
    wordOption->setChecked(true);
    progressStrip = named(new ProgressStrip(this), QStringLiteral("Picture1"));
    cancelButton =
        named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command2"));
    okButton = named(new QPushButton(QStringLiteral("&Ok"), this), QStringLiteral("Command1"));
    okButton->setDefault(true);
    layout->addWidget(promptLabel, 0, 0, 1, 3);
    layout->addWidget(fileEdit, 1, 0, 1, 2);
    layout->addWidget(browseButton, 1, 2);
    layout->addWidget(wordOption, 2, 0);
    layout->addWidget(wordPerfectOption, 2, 1, 1, 2);
    layout->addWidget(progressStrip, 3, 0, 1, 3);
    layout->addWidget(cancelButton, 4, 1);
    layout->addWidget(okButton, 4, 2);

    connect(browseButton, &QPushButton::clicked, this,
            [this] { browse(station_, fileEdit, kMailMergeBrowseTitle); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton, &QPushButton::clicked, this,
            [this] { guarded(station_, QStringLiteral("MMerge"), this, [this] { ok(); }); });
}

// Any choice other than Word counts as WordPerfect, which holds while there are two buttons; a
// third flavour would need its own test here.
void MMergeDialog::ok() {
    const MergeFlavour flavour =
        wordOption->isChecked() ? MergeFlavour::WordForWindows : MergeFlavour::WordPerfect;
    const TransferOutcome outcome =
        writeMergeFile(station_, fileEdit->text(), flavour, dialogHooks(this, progressStrip));
    if (outcome.result != TransferOutcome::Result::Refused) {
        accept();
        return;
    }
    // The file name is the one entry to correct on this form, so a refusal leads back to it
    // without looking at the outcome's focus.
    fileEdit->selectAll();
    fileEdit->setFocus();
}

}  // namespace vt
