/*
 * Builds the export and mail-merge dialogs and hands their settings to the transfer functions that
 * write the output. OK runs each dialog's ok() inside guarded(), which turns a standard exception
 * into a notice and closes the dialog. During a transfer the hooks from dialogHooks() enable or
 * disable the dialog and move its progress strip. The returned outcome decides what follows: a
 * refusal keeps the dialog open with the focus on the input to correct, and another result accepts
 * it. The export dialog keeps its chosen fields nowhere but in List2, so they are read back from
 * there.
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
    // The hooks hold plain pointers to the dialog and its bar, so they must not outlive either.
    // The ok() methods pass them straight to a transfer that is called while the dialog exists.
    TransferHooks hooks;
    hooks.setEnabled = [dialog](bool on) { dialog->setEnabled(on); };
    hooks.progress = [bar](long long done, long long total) {
        // The division is done in floating point, since whole numbers would give 0 until the end.
        // One of 3 gives a share of about 0.333, shown as 33% over a bar filled by a third.
        const double share = double(done) / double(total);
        bar->Show(QString::number(std::llrint(100.0 * share)) + u'%', share);
    };
    return hooks;
}

// The chooser as every Browse button uses it: the path into the box, or the focus back.
void browse(Station& station, QLineEdit* box, const QString& title) {
    station.ui.SetBusy(true);
    // The chooser starts in the process's current folder, whatever path the box already holds.
    const QString path = station.ui.ChooseFile(QString(), QDir::currentPath(), title);
    station.ui.SetBusy(false);
    // An empty reply means that no file was picked, so the text already in the box is left alone.
    if (path.isEmpty())
        box->setFocus();
    else
        box->setText(path);
}

// A failure that is not the database's or the file's own still becomes the routine's
// message; nothing may leave a slot through the event loop.
template <class Fn>
void guarded(Station& station, const QString& routine, QDialog* dialog, Fn&& fn) {
    // The work runs synchronously inside this call, so a callable that captures the dialog or
    // local values by reference stays valid throughout.
    try {
        fn();
    } catch (const std::exception& e) {
        // The exception may have cut the work short after the hooks disabled the dialog or the
        // busy state was set, so both are put back before the user has to answer the notice.
        dialog->setEnabled(true);
        station.ui.SetBusy(false);
        station.ui.Notice(errorMessage(err::Generic, QString::fromLocal8Bit(e.what()), routine));
        // The dialog closes as rejected, so its caller doesn't take the failed run for a finished
        // one.
        dialog->reject();
    }
}

}  // namespace

ExportDialog::ExportDialog(QWidget* parent, Station& station) : QDialog(parent), station_(station) {
    setObjectName(QStringLiteral("Export"));
    setWindowTitle(QStringLiteral("Export Data"));
    // This can come before the contents exist, because sizing and centring happen when the dialog
    // is shown.
    placeCentred(this);
    auto* layout = new QVBoxLayout(this);
    Label3 = named(new QLabel(QStringLiteral("Please enter the full filename including the path "
                                             "in which the exported data is to be written."),
                              this),
                   QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    layout->addWidget(Label3);
    auto* pathRow = new QHBoxLayout;
    Text1 = named(new QLineEdit(this), QStringLiteral("Text1"));
    Command1 =
        named(new QPushButton(QStringLiteral("&Browse..."), this), QStringLiteral("Command1"));
    pathRow->addWidget(Text1, 1);
    pathRow->addWidget(Command1);
    layout->addLayout(pathRow);

    auto* lists = new QHBoxLayout;
    List1 = named(new QListWidget(this), QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    // The labels are more than display text: chosen() later passes them to exportRecords() to say
    // which fields to write.
    for (const ExportField& f : exportFields(station)) List1->addItem(f.label);
    auto* buttons = new QVBoxLayout;
    Command2 = named(new QPushButton(QStringLiteral("Add ->"), this), QStringLiteral("Command2"));
    Command3 =
        named(new QPushButton(QStringLiteral("<- Remove"), this), QStringLiteral("Command3"));
    Command4 =
        named(new QPushButton(QStringLiteral("Remove All"), this), QStringLiteral("Command4"));
    buttons->addStretch();
    for (QPushButton* b : {Command2, Command3, Command4}) buttons->addWidget(b);
    buttons->addStretch();
    List2 = named(new QListWidget(this), QStringLiteral("List2"));
    List2->setSelectionMode(QAbstractItemView::SingleSelection);
    lists->addWidget(List1, 1);
    lists->addLayout(buttons);
    lists->addWidget(List2, 1);
    layout->addLayout(lists);

    auto* bottom = new QHBoxLayout;
    Option2 =
        named(new QRadioButton(QStringLiteral("Text Delimited"), this), QStringLiteral("Option2"));
    Option1 =
        named(new QRadioButton(QStringLiteral("Fixed Length"), this), QStringLiteral("Option1"));
    Option3 = named(new QRadioButton(kVcardFormat, this), QStringLiteral("Option3"));
    // The three radio buttons share one parent, so Qt keeps them exclusive and checking one here
    // means a format is selected from the start.
    Option2->setChecked(true);
    // Only the fixed-length layout is written in a chosen encoding.
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    Combo1->addItems(encodingChoices());
    // The connection below reacts to changes of Option1 alone, so the state that fits its
    // unchecked start has to be set by hand.
    Combo1->setEnabled(false);
    connect(Option1, &QRadioButton::toggled, Combo1, &QWidget::setEnabled);
    Picture1 = named(new ProgressStrip(this), QStringLiteral("Picture1"));
    Command5 = named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command5"));
    Command6 = named(new QPushButton(QStringLiteral("&OK"), this), QStringLiteral("Command6"));
    Command6->setDefault(true);
    bottom->addWidget(Option2);
    bottom->addWidget(Option1);
    bottom->addWidget(Option3);
    bottom->addWidget(Combo1);
    bottom->addWidget(Picture1, 1);
    bottom->addWidget(Command5);
    bottom->addWidget(Command6);
    layout->addLayout(bottom);

    connect(Command1, &QPushButton::clicked, this,
            [this] { browse(station_, Text1, kExportBrowseTitle); });
    // Add works on a copy of the chosen list: it reads List2, passes each selected label through
    // addChosen() in List1's order, then writes the whole result back.
    connect(Command2, &QPushButton::clicked, this, [this] {
        QStringList entries = chosen();
        for (int i = 0; i < List1->count(); ++i) {
            QListWidgetItem* item = List1->item(i);
            if (!item->isSelected()) continue;
            addChosen(entries, {item->text()});
            // A label that has been handled loses its selection, so the next Add starts with
            // nothing marked.
            item->setSelected(false);
        }
        setChosen(entries);
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        // Row numbers are gathered in rising order. They stay valid for the entries read next,
        // because chosen() walks List2 from row 0 in the same order.
        std::vector<int> rows;
        for (int i = 0; i < List2->count(); ++i)
            if (List2->item(i)->isSelected()) rows.push_back(i);
        QStringList entries = chosen();
        removeChosen(entries, rows);
        setChosen(entries);
    });
    connect(Command4, &QPushButton::clicked, this, [this] { List2->clear(); });
    connect(Command5, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command6, &QPushButton::clicked, this,
            [this] { guarded(station_, QStringLiteral("Export"), this, [this] { ok(); }); });
}

// Replaces the whole list, so any selection in List2 is lost and the order of entries becomes the
// order shown.
void ExportDialog::setChosen(const QStringList& entries) {
    List2->clear();
    List2->addItems(entries);
}

// Returns the labels from top to bottom; an empty list gives an empty result, which is left to
// exportRecords() to judge.
QStringList ExportDialog::chosen() const {
    QStringList entries;
    for (int i = 0; i < List2->count(); ++i) entries << List2->item(i)->text();
    return entries;
}

void ExportDialog::ok() {
    // The vCard path takes neither the chosen fields nor an encoding. The other two formats share
    // one call, told apart by whether Option1 is checked; the encoding's name is passed for both,
    // even while Combo1 is disabled.
    const TransferOutcome outcome =
        Option3->isChecked() ? exportVcard(station_, Text1->text(), 4, dialogHooks(this, Picture1))
                             : exportRecords(station_, Text1->text(), chosen(),
                                             Option1->isChecked(), dialogHooks(this, Picture1),
                                             TextEncoding::byName(Combo1->currentText()));
    // Anything but a refusal ends the dialog, so a result other than plain success closes it as
    // accepted too.
    if (outcome.result != TransferOutcome::Result::Refused) {
        accept();
        return;
    }
    // A refusal over the fields leads back to the list they are picked from, and the typed path
    // stays as it was.
    if (outcome.focus == TransferOutcome::Focus::Fields) {
        List1->setFocus();
        return;
    }
    // Other refusals lead to the path, selected whole so that typing replaces it.
    Text1->selectAll();
    Text1->setFocus();
}

MMergeDialog::MMergeDialog(QWidget* parent, Station& station) : QDialog(parent), station_(station) {
    setObjectName(QStringLiteral("MMerge"));
    setWindowTitle(QStringLiteral("Create A Mailmerge File"));
    placeCentred(this);
    auto* layout = new QGridLayout(this);
    Label1 = named(new QLabel(QStringLiteral("Output MailMerge Filename"), this),
                   QStringLiteral("Label1"));
    Text1 = named(new QLineEdit(this), QStringLiteral("Text1"));
    Command3 =
        named(new QPushButton(QStringLiteral("&Browse..."), this), QStringLiteral("Command3"));
    Option1 = named(new QRadioButton(QStringLiteral("Word For Windows"), this),
                    QStringLiteral("Option1"));
    Option2 = named(new QRadioButton(QStringLiteral("Word Perfect/Comma Delimited"), this),
                    QStringLiteral("Option2"));
    // One flavour is checked from the start and the pair is exclusive, so ok() needs to test just
    // this button.
    Option1->setChecked(true);
    Picture1 = named(new ProgressStrip(this), QStringLiteral("Picture1"));
    Command2 = named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("Command2"));
    Command1 = named(new QPushButton(QStringLiteral("&Ok"), this), QStringLiteral("Command1"));
    Command1->setDefault(true);
    layout->addWidget(Label1, 0, 0, 1, 3);
    layout->addWidget(Text1, 1, 0, 1, 2);
    layout->addWidget(Command3, 1, 2);
    layout->addWidget(Option1, 2, 0);
    layout->addWidget(Option2, 2, 1, 1, 2);
    layout->addWidget(Picture1, 3, 0, 1, 3);
    layout->addWidget(Command2, 4, 1);
    layout->addWidget(Command1, 4, 2);

    connect(Command3, &QPushButton::clicked, this,
            [this] { browse(station_, Text1, kMailMergeBrowseTitle); });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // The click goes through guarded() so that an exception from writing the merge file is
    // reported under the routine name MMerge.
    connect(Command1, &QPushButton::clicked, this,
            [this] { guarded(station_, QStringLiteral("MMerge"), this, [this] { ok(); }); });
}

// Works like the export dialog's ok(), but without a field list, so a refusal leads back to the
// path.
void MMergeDialog::ok() {
    const MergeFlavour flavour =
        Option1->isChecked() ? MergeFlavour::WordForWindows : MergeFlavour::WordPerfect;
    const TransferOutcome outcome =
        writeMergeFile(station_, Text1->text(), flavour, dialogHooks(this, Picture1));
    // The dialog stays open on a refusal alone, with the flavour and the path still in place for
    // another try.
    if (outcome.result != TransferOutcome::Result::Refused) {
        accept();
        return;
    }
    Text1->selectAll();
    Text1->setFocus();
}

}  // namespace vt
