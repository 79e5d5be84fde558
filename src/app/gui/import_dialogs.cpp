/*
 * Runs the modal forms that import records from a file. ImportDialog takes the file name, format
 * and encoding; its OK hands them to importOk, which is given callbacks that open a second form
 * for fixed-length, delimited or external-table input, while a card file goes straight to
 * importVcardOk. The second forms keep the user's layout or mapping as text in their widgets, read
 * it back on OK and pass it to the import function, which reports progress through a count
 * callback. Exceptions are parked by guarded, so whoever calls exec must call RethrowFailure
 * afterwards. For the fixed and delimited forms, encoding must be set before exec, because showing
 * them reads the first sample.
 */
#include "app/gui/import_dialogs.h"

#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/gui/dialog_place.h"
#include "app/gui/named.h"
#include "store/station.h"
#include "transfer/import.h"
#include "transfer/vcard.h"

namespace vt {

namespace {

// Each form calls this as the last step of its constructor, once the layout holds its widgets.
// Called earlier, there would be no final size to place the form by.
void centreOnScreen(QWidget* w) {
    placeCentred(w, Border::Fixed);
}

// Buttons answer Enter while they have the focus; elsewhere Enter presses the form's
// default button.
QPushButton* button(const QString& text, QWidget* parent) {
    // A push button whose parent is a QDialog starts with autoDefault on, and this is what lets
    // Enter press the focused button. The parent passed in should therefore be the dialog itself.
    return new QPushButton(text, parent);
}

// A file name shown whole when it fits in two thirds of the screen's width; a longer one
// loses its middle, and the tooltip holds all of it.
class FileNameLabel : public QLabel {
  public:
    // The label keeps the whole name as its text and shortens it only while painting. The fixed
    // and delimited forms read text() back as the path to open, so an elided string stored here
    // would break their previews and imports.
    FileNameLabel(const QString& name, QWidget* parent) : QLabel(name, parent) {
        setToolTip(name);
        setTextInteractionFlags(Qt::NoTextInteraction);
        // Expanding lets the label use whatever width its row has left, so a long name is cut as
        // little as possible.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        // On an area 1920 pixels wide the hint stops at 1920 * 2 / 3 = 1280 pixels, while a name
        // that needs 300 keeps its 300.
        hint.setWidth(std::min(hint.width(), placementArea(this).width() * 2 / 3));
        return hint;
    }
    // QLabel's own minimum for unwrapped text is the width of that text, which would force the
    // form as wide as the longest path. About 20 characters is the floor instead, and paintEvent
    // elides to whatever width results.
    QSize minimumSizeHint() const override {
        return {fontMetrics().averageCharWidth() * 20, QLabel::minimumSizeHint().height()};
    }

  protected:
    // Replaces QLabel's painting altogether. The name is elided anew at each paint for the current
    // width, so more of it shows when the label gets wider. The flags hold only the alignment,
    // without Qt::TextShowMnemonic, so an ampersand in a file name is drawn as it stands.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()),
                              foregroundRole());
    }
};

// A preview table: read only, as tall as kPreviewRecords rows, scrolling sideways.
QTableWidget* previewTable(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Without focus the table stays out of the tab order, and keys go on to the boxes and buttons.
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    // Rows stay at the default height whatever they hold; the height worked out below depends on
    // it.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Reserves room for the rows, the heading, the horizontal scroll bar and the frame at top and
    // bottom. With five records, 24 pixel rows, a 26 pixel heading, a 16 pixel scroll bar and a 1
    // pixel frame that is 120 + 26 + 16 + 2 = 164. Without the scroll bar's share, the bar would
    // cover part of the last row when it appears.
    const int rows = table->verticalHeader()->defaultSectionSize() * kPreviewRecords;
    table->setMinimumHeight(rows + table->horizontalHeader()->sizeHint().height() +
                            table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                            2 * table->frameWidth());
    return table;
}

// Fills a preview: the headings, then the rows, a missing value left empty. A line end
// shows as a sign: a fixed-length layout must skip it, and a quoted value's line breaks stay
// only in Comments.
void fillPreview(QTableWidget* table, const QStringList& headings, const QStringList& tips,
                 const QList<QStringList>& rows) {
    // This removes the old items and headings but not the table's dimensions, which the next two
    // calls set. The column count comes from the headings alone: values beyond the last heading
    // are not shown, so a caller must supply a heading for each column it wants seen.
    table->clear();
    table->setColumnCount(int(headings.size()));
    table->setRowCount(int(rows.size()));
    for (int c = 0; c < headings.size(); ++c) {
        auto* heading = new QTableWidgetItem(headings[c]);
        // The tips may be fewer than the headings, or empty; those columns simply get no tooltip.
        if (c < tips.size() && !tips[c].isEmpty()) heading->setToolTip(tips[c]);
        table->setHorizontalHeaderItem(c, heading);
    }
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < headings.size() && c < rows[r].size(); ++c) {
            QString value = rows[r][c];
            // The pair must be replaced first. "a\r\nb" then shows one sign; with the single
            // characters replaced first it would show two for one line end.
            value.replace(QLatin1String("\r\n"), kLineEndSign)
                .replace(u'\r', kLineEndSign)
                .replace(u'\n', kLineEndSign);
            // The table takes ownership of the item, as it does of the heading items, and the next
            // clear deletes them.
            table->setItem(r, c, new QTableWidgetItem(value));
        }
}

// A fixed form on the screen takes the width its boxes now ask for; it never shrinks.
void growToFit(QDialog* form) {
    // A form not yet on screen is left alone. This is the case when the constructor of
    // ImportExternalDialog calls chooseTable, before its own placing step.
    if (!form->isVisible()) return;
    // Changes to the child widgets only mark the layout as outdated; activating it makes the size
    // hint below count them.
    form->layout()->activate();
    // Each direction takes the largest of the hint, the minimum and the present size. A form of
    // 500 x 300 with a hint of 620 x 280 becomes 620 x 300.
    form->setFixedSize(
        form->sizeHint().expandedTo(form->minimumSizeHint()).expandedTo(form->size()));
}

}  // namespace

ImportFormBase::ImportFormBase(QWidget* parent, Station& station)
    : QDialog(parent), station_(station) {
    setModal(true);
}

// Runs fn and stops an exception from travelling through Qt's event loop, which does not support
// that. The exception is stored in failure and the form closes as rejected. It calls done and not
// reject, because the import forms' reject does nothing while running_ is set, and an exception
// thrown in the middle of an import leaves it set; the form would then stay open with its buttons
// disabled.
template <class Fn>
void ImportFormBase::guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        failure = std::current_exception();
        done(QDialog::Rejected);
    }
}

// To be called after exec has returned; a caller that leaves it out loses the error without a
// trace. The exchange empties failure before throwing, so a second call does nothing, as does a
// call when nothing failed.
void ImportFormBase::RethrowFailure() {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

// ---- Field_Len -------------------------------------------------------------------------

FieldLenDialog::FieldLenDialog(QWidget* parent, Station& station, const QString& target)
    : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Enter Field Length"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    promptLabel = named(new QLabel(fieldLenPrompt(target), this), "Label1");
    widthEdit = named(new QLineEdit(this), "Text1");
    // Four characters at most, so 9999 is the largest number that can be typed.
    widthEdit->setMaxLength(4);
    okButton = named(button(QStringLiteral("&Ok"), this), "Command2");
    cancelButton = named(button(QStringLiteral("&Cancel"), this), "Command1");
    auto* grid = new QGridLayout(this);
    grid->addWidget(promptLabel, 0, 0, 1, 2);
    grid->addWidget(widthEdit, 1, 0, 1, 2);
    grid->addWidget(okButton, 2, 0);
    grid->addWidget(cancelButton, 2, 1);
    // Enter in the box presses OK as the default button.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    centreOnScreen(this);
}

// Accepts the form only when fieldLenProblem has nothing to report. Otherwise the message is
// shown, the box is emptied if the check asks for it through clear, and the form stays open for
// another try.
void FieldLenDialog::ok() {
    bool clear = false;
    const QString problem = fieldLenProblem(widthEdit->text(), clear);
    if (!problem.isEmpty()) {
        station_.ui.Notice(problem);
        if (clear) widthEdit->clear();
        widthEdit->setFocus();
        return;
    }
    // Set only on this path, so a cancelled form hands back an empty reply; AddTarget reads that
    // as "add nothing".
    reply = widthEdit->text();
    accept();
}

// ---- Import_Fixed ----------------------------------------------------------------------

ImportFixedDialog::ImportFixedDialog(QWidget* parent, Station& station, const QString& fileName)
    : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Import From Fixed Length File"));
    // Without Qt::WindowCloseButtonHint, which the forms for the field length and the file choice
    // do set, the title bar offers no close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    sourceCaption = named(new QLabel(QStringLiteral("Import Data From"), this), "Label1");
    fileNameLabel = named(new FileNameLabel(fileName, this), "Label6");
    recordLengthCaption = named(new QLabel(QStringLiteral("Record Length"), this), "Label2");
    recordLengthEdit = named(new QLineEdit(this), "Text1");
    targetList = named(new QListWidget(this), "List1");
    targetList->addItems(fixedTargets(station));
    // The list has no signal of its own that means Enter and nothing else, so eventFilter watches
    // its keys.
    targetList->installEventFilter(this);
    layoutList = named(new QListWidget(this), "List2");
    // Files whose lines end in a line feed alone need a {Discard} of 1 at the line end,
    // files with carriage return and line feed one of 2.
    layoutList->setToolTip(
        QStringLiteral("Double-click a field to add it to the layout. Line ends count as "
                       "characters: end the layout with {Discard} 2 for CR LF files, "
                       "{Discard} 1 for files whose lines end in LF alone."));
    preview = named(previewTable(this), "Preview");
    countCaption =
        named(new QLabel(QStringLiteral("Number Of Records Imported To Database"), this), "Label3");
    countLabel = named(new QLabel(QStringLiteral("0"), this), "Label4");
    okButton = named(button(QStringLiteral("&Ok"), this), "Command1");
    cancelButton = named(button(QStringLiteral("&Cancel"), this), "Command2");
    okButton->setDefault(true);
    auto* grid = new QGridLayout(this);
    // The file's name takes the row's width whatever the columns below need.
    auto* source = new QHBoxLayout;
    source->addWidget(sourceCaption);
    source->addWidget(fileNameLabel, 1);
    grid->addLayout(source, 0, 0, 1, 3);
    grid->addWidget(recordLengthCaption, 1, 0);
    grid->addWidget(recordLengthEdit, 1, 1);
    grid->addWidget(targetList, 2, 0);
    grid->addWidget(layoutList, 2, 1, 1, 2);
    grid->addWidget(preview, 3, 0, 1, 3);
    grid->addWidget(countCaption, 4, 0);
    grid->addWidget(countLabel, 4, 1);
    grid->addWidget(okButton, 5, 1);
    grid->addWidget(cancelButton, 5, 2);
    // A replaceable member, so AddTarget depends on a function that returns a width and not on
    // this form. RethrowFailure comes before the reply is read, so a failure in the inner form
    // passes into the guarded call around AddTarget instead of looking like a cancel.
    askWidth = [this](const QString& target) {
        FieldLenDialog d(this, station_, target);
        d.exec();
        d.RethrowFailure();
        return d.reply;
    };
    connect(targetList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { guarded([this, item] { AddTarget(item->text()); }); });
    connect(okButton, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    // Goes straight to QDialog::reject, past the running_ test in the override; the button is
    // disabled as soon as running_ is set, so it cannot be clicked during an import.
    connect(cancelButton, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    // The sample is read again from the file at each change, so the effect of a record length
    // shows while it is typed.
    connect(recordLengthEdit, &QLineEdit::textChanged, this,
            [this] { guarded([this] { showPreview(); }); });
    centreOnScreen(this);
}

// Escape ends up here. While an import runs it is ignored, because the import still writes to
// countLabel through its callback and the form must outlive that.
void ImportFixedDialog::reject() {
    if (!running_) QDialog::reject();
}

void ImportFixedDialog::showEvent(QShowEvent* event) {
    ImportFormBase::showEvent(event);
    // showFixed assigns encoding after the constructor has returned, so a preview made in the
    // constructor would read the file without it.
    guarded([this] { showPreview(); });  // the encoding is known by now
}

bool ImportFixedDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a target adds it, as a double-click does: the layout can be built from the
    // keyboard.
    if (watched == targetList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && targetList->currentItem()) {
            // A copy of the text, so that the target stays valid whatever happens to the list item
            // while the width form is open.
            const QString target = targetList->currentItem()->text();
            guarded([this, &target] { AddTarget(target); });
            // Consuming the key matters: passed on, Enter would also press the default button and
            // start the import. With no current item it is passed on and does just that.
            return true;
        }
    }
    return ImportFormBase::eventFilter(watched, event);
}

// Rebuilds the table from a fresh sample of the file, cut by the present layout. Runs when the
// form is shown, when the record length changes and after a target is added.
void ImportFixedDialog::showPreview() {
    const QStringList layout = Layout();
    const QList<QStringList> rows =
        sampleFixed(station_, fileNameLabel->text(), recordLengthEdit->text(), layout,
                    kPreviewRecords, encoding);
    QStringList headings;
    for (const QString& entry : layout) headings << Split_Layout_Entry(entry).target.trimmed();
    // What lies beyond the layout shows too, while there is any.
    bool rest = false;
    // Takes the last value of each row as the text beyond the layout. With two layout entries, a
    // row of three values whose last is "xyz" brings a third heading; if that value is empty in
    // all rows, there are only two headings and fillPreview leaves the empty column out. back()
    // requires that sampleFixed returns no row without values.
    for (const QStringList& row : rows) rest = rest || !row.back().isEmpty();
    if (rest) headings << kNotImportedHeading;
    fillPreview(preview, headings, {}, rows);
}

// The list widget is the only store of the layout: its entries' text goes as it stands to the
// preview, the duplicate check and the import. A change to the text format must suit all three.
QStringList ImportFixedDialog::Layout() const {
    QStringList out;
    for (int i = 0; i < layoutList->count(); ++i) out << layoutList->item(i)->text();
    return out;
}

// Adds one target at the end of the layout. The duplicate check comes before the width is asked
// for, so the user is not made to type a width that is then thrown away.
void ImportFixedDialog::AddTarget(const QString& target) {
    if (layoutHasTarget(Layout(), target)) {
        station_.ui.Notice(kAlreadySelectedMessage);
        return;
    }
    // An empty width stands for a cancelled form, or for no askWidth function at all; the layout
    // stays as it was.
    const QString width = askWidth ? askWidth(target) : QString();
    if (width.isEmpty()) return;
    // Entries are numbered from 1: with two in the list, the new one gets 3.
    layoutList->addItem(layoutEntry(layoutList->count() + 1, target, width));
    showPreview();
}

// Starts the import and decides whether the form closes. Nothing is disabled up front, because
// Import_Fixed may still refuse the input; its first count is the sign that the work has begun,
// and from then on the form can no longer be edited or dismissed.
void ImportFixedDialog::ok() {
    bool clearLength = false;
    bool started = false;
    auto onCount = [&](long long n) {
        if (!started) {
            // The checks passed: the form stays disabled until it closes.
            started = running_ = true;
            for (QWidget* w : {static_cast<QWidget*>(okButton), static_cast<QWidget*>(cancelButton),
                               static_cast<QWidget*>(targetList), static_cast<QWidget*>(layoutList),
                               static_cast<QWidget*>(recordLengthEdit)})
                w->setEnabled(false);
        }
        // setText only schedules a repaint for the event loop. The repaint call draws the number
        // at once, while the import is still running inside this slot.
        countLabel->setText(QString::number(n));
        countLabel->repaint();
    };
    const ImportOutcome out =
        Import_Fixed(station_, fileNameLabel->text(), recordLengthEdit->text(), Layout(), onCount,
                     &clearLength, encoding);
    // A refusal before the first count leaves the form open and usable, with the record length
    // emptied if asked and ready for typing. After a count the fields are disabled, so the form
    // must close whatever the result.
    if (out.result == ImportOutcome::Result::Refused && !started) {
        if (clearLength) recordLengthEdit->clear();
        recordLengthEdit->setFocus();
        return;
    }
    running_ = false;
    accept();
}

// ---- Import_Delimited ------------------------------------------------------------------

ImportDelimitedDialog::ImportDelimitedDialog(QWidget* parent, Station& station,
                                             const QString& fileName)
    : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Import From Text Delimited File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    sourceCaption = named(new QLabel(QStringLiteral("Import Data From"), this), "Label5");
    fileNameLabel = named(new FileNameLabel(fileName, this), "Label6");
    fieldDelimiterCaption = named(new QLabel(QStringLiteral("Field Delimeter"), this), "Label1");
    fieldDelimiterEdit = named(new QLineEdit(QStringLiteral(","), this), "Text1");
    // One character at most, but the box can be emptied, so sampleDelimited and Import_Delimited
    // can be given an empty delimiter.
    fieldDelimiterEdit->setMaxLength(1);
    textDelimiterCaption = named(new QLabel(QStringLiteral("Text Delimiter"), this), "Label2");
    textDelimiterEdit = named(new QLineEdit(QStringLiteral("\""), this), "Text2");
    textDelimiterEdit->setMaxLength(1);
    headingLineCheck =
        named(new QCheckBox(QStringLiteral("First line holds column names"), this), "Check1");
    targetList = named(new QListWidget(this), "List1");
    // Each click switches one target on or off, so several can be added in one go without holding
    // a key.
    targetList->setSelectionMode(QAbstractItemView::MultiSelection);
    targetList->addItems(delimitedTargets(station));
    addButton = named(button(QStringLiteral("Add ->"), this), "Command1");
    removeButton = named(button(QStringLiteral("<- Remove"), this), "Command2");
    removeAllButton = named(button(QStringLiteral("Remove All"), this), "Command3");
    mappingList = named(new QListWidget(this), "List2");
    mappingList->setSelectionMode(QAbstractItemView::SingleSelection);
    countCaption = named(new QLabel(QStringLiteral("Number Of Records Imported"), this), "Label3");
    countLabel = named(new QLabel(QStringLiteral("0"), this), "Label4");
    preview = named(previewTable(this), "Preview");
    okButton = named(button(QStringLiteral("&Ok"), this), "Command4");
    cancelButton = named(button(QStringLiteral("&Cancel"), this), "Command5");
    okButton->setDefault(true);
    auto* grid = new QGridLayout(this);
    // The file's name takes the row's width whatever the columns below need.
    auto* source = new QHBoxLayout;
    source->addWidget(sourceCaption);
    source->addWidget(fileNameLabel, 1);
    grid->addLayout(source, 0, 0, 1, 3);
    grid->addWidget(fieldDelimiterCaption, 1, 0);
    grid->addWidget(fieldDelimiterEdit, 1, 1);
    grid->addWidget(textDelimiterCaption, 2, 0);
    grid->addWidget(textDelimiterEdit, 2, 1);
    grid->addWidget(headingLineCheck, 3, 0, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(removeAllButton);
    buttons->addStretch();
    grid->addWidget(targetList, 4, 0);
    grid->addLayout(buttons, 4, 1);
    grid->addWidget(mappingList, 4, 2);
    grid->addWidget(preview, 5, 0, 1, 3);
    grid->addWidget(countCaption, 6, 0);
    grid->addWidget(countLabel, 6, 1);
    grid->addWidget(okButton, 7, 1);
    grid->addWidget(cancelButton, 7, 2);
    connect(addButton, &QPushButton::clicked, this, [this] { guarded([this] { add(); }); });
    connect(removeButton, &QPushButton::clicked, this, [this] { guarded([this] { remove(); }); });
    connect(removeAllButton, &QPushButton::clicked, this, [this] { setMapping({}); });
    connect(okButton, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    for (QLineEdit* delimiter : {fieldDelimiterEdit, textDelimiterEdit})
        connect(delimiter, &QLineEdit::textChanged, this,
                [this] { guarded([this] { readSample(); }); });
    connect(headingLineCheck, &QCheckBox::toggled, this, [this](bool on) {
        guarded([this, on] {
            // Has to run first: it fills sample_.headings for the new state of the check box, and
            // headingTargets needs them below.
            readSample();
            // The column names offer a first mapping; one the user built stays.
            if (!on || mappingList->count() > 0) return;
            QStringList entries;
            // Builds the entries through addMapping, as the Add button does, so that mappingTarget
            // can read them back in the same way.
            for (const QString& target : headingTargets(station_, sample_.headings))
                entries = addMapping(entries, {target});
            setMapping(entries);
        });
    });
    centreOnScreen(this);
}

void ImportDelimitedDialog::showEvent(QShowEvent* event) {
    ImportFormBase::showEvent(event);
    guarded([this] { readSample(); });  // the encoding is known by now
}

// Reads the file and keeps the result in sample_. Changes to the mapping only call showPreview and
// redraw from there; a changed delimiter, heading check or encoding needs this method, or the
// preview shows values split by the old settings.
void ImportDelimitedDialog::readSample() {
    sample_ = sampleDelimited(station_, fileNameLabel->text(), fieldDelimiterEdit->text(),
                              textDelimiterEdit->text(), headingLineCheck->isChecked(),
                              kPreviewRecords, encoding);
    showPreview();
}

// Puts the mapped targets over the file's columns by position: the first entry heads the first
// column, and so on.
void ImportDelimitedDialog::showPreview() {
    QStringList headings;
    for (const QString& entry : Mapping()) headings << mappingTarget(entry);
    // The widest of the mapping, the rows and the file's own headings decides. With two targets,
    // rows of up to four values and three column names there are four columns, the last two marked
    // as not imported. With five targets and four values there are five, the last one empty.
    qsizetype columns = headings.size();
    for (const QStringList& row : sample_.rows) columns = std::max(columns, row.size());
    columns = std::max(columns, sample_.headings.size());
    while (headings.size() < columns) headings << kNotImportedHeading;
    // The file's column names go in as tooltips, since the headings themselves show the targets.
    fillPreview(preview, headings, sample_.headings, sample_.rows);
}

void ImportDelimitedDialog::setMapping(const QStringList& entries) {
    // Rebuilding the list also drops its selection, so after a removal the user has to pick a row
    // again before remove does anything.
    mappingList->clear();
    mappingList->addItems(entries);
    showPreview();
}

// The same rule as in the fixed form, but here running_ is set before the import is called and not
// at its first count.
void ImportDelimitedDialog::reject() {
    if (!running_) QDialog::reject();
}

QStringList ImportDelimitedDialog::Mapping() const {
    QStringList out;
    for (int i = 0; i < mappingList->count(); ++i) out << mappingList->item(i)->text();
    return out;
}

// Adds the marked targets in the order of the list, not of the clicks: marking the third and then
// the first adds the first, then the third. Each is unmarked as it is taken, so the next Add
// starts afresh.
void ImportDelimitedDialog::add() {
    QStringList selected;
    for (int i = 0; i < targetList->count(); ++i)
        if (targetList->item(i)->isSelected()) {
            selected << targetList->item(i)->text();
            targetList->item(i)->setSelected(false);
        }
    setMapping(addMapping(Mapping(), selected));
}

void ImportDelimitedDialog::remove() {
    const int row = mappingList->currentRow();
    // A Qt list can have a current row that is not selected, for example after it gets the focus
    // by keyboard. Asking for both means only a row the user sees marked is removed.
    if (row < 0 || !mappingList->item(row)->isSelected()) return;
    setMapping(removeMapping(Mapping(), row));
}

// Disables the form and runs the import. Unlike the fixed form it does not look at an outcome, so
// there is no way back to editing from here.
void ImportDelimitedDialog::ok() {
    running_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{
             addButton, removeButton, removeAllButton, okButton, cancelButton, targetList,
             mappingList, fieldDelimiterEdit, textDelimiterEdit, headingLineCheck})
        w->setEnabled(false);
    // The list holds formatted entries; the import wants bare targets, in the same order. An empty
    // mapping gives an empty list.
    QStringList targets;
    for (const QString& e : Mapping()) targets << mappingTarget(e);
    Import_Delimited(
        station_, fileNameLabel->text(), targets, fieldDelimiterEdit->text(),
        textDelimiterEdit->text(),
        [this](long long n) {
            countLabel->setText(QString::number(n));
            countLabel->repaint();
        },
        encoding, headingLineCheck->isChecked());
    running_ = false;
    accept();  // closes whatever the outcome, so it is never left disabled
}

// ---- Import_External -------------------------------------------------------------------

ImportExternalDialog::ImportExternalDialog(QWidget* parent, Station& station,
                                           ExternalHandOver handOver, const QString& fileName)
    : ImportFormBase(parent, station), handOver_(std::move(handOver)), fileName_(fileName) {
    // The parameter has been moved from by now, so only handOver_ may be read from here on. Its
    // source must be set already, since chooseTable dereferences it before this constructor ends.
    setWindowTitle(QStringLiteral("Import From External Database"));
    // No control box: the dialog closes through its two buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    tableListCaption = named(
        new QLabel(QStringLiteral("Select the table to import records from"), this), "Label18");
    tableListCombo = named(new QComboBox(this), "Combo1");
    tableCaption = named(new QLabel(QStringLiteral("Table to import data from"), this), "Label22");
    tableEdit = named(new QLineEdit(this), "Text1");
    // For display only: ok takes the name from handOver_.table, not from this box.
    tableEdit->setEnabled(false);
    // The table's whole name shows.
    tableEdit->setMinimumWidth(tableEdit->fontMetrics().horizontalAdvance(handOver_.table) +
                               tableEdit->fontMetrics().averageCharWidth() * 2 +
                               2 * tableEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                               8);
    tableListCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* grid = new QGridLayout(this);
    grid->addWidget(tableListCaption, 0, 0);
    grid->addWidget(tableListCombo, 0, 1);
    grid->addWidget(tableCaption, 1, 0);
    grid->addWidget(tableEdit, 1, 1);
    // Position is the link between a target, its caption and its box, and ok passes the chosen
    // columns in the same order. The list must hold at least kExternalTargetCount names.
    const QStringList targets = externalTargets();
    for (int i = 0; i < kExternalTargetCount; ++i) {
        captions[size_t(i)] = new QLabel(targets[i], this);
        // Combo1 is the table list, so the mapping boxes are named from Combo2 on: i = 0 gives
        // Combo2.
        auto* combo = named(new QComboBox(this), QStringLiteral("Combo%1").arg(i + 2));
        // Editable so that a choice can be deleted again; typed characters are dropped.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // As wide as the longest column name, for every table chosen.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // In an editable box the keys go to the inner line edit, so the filter must sit there and
        // not on the box.
        combo->lineEdit()->installEventFilter(this);
        mapping[size_t(i)] = combo;
        // Nine targets to a block, each block a caption and a box wide. i = 0 lands in row 2,
        // columns 0 and 1; i = 10 in row 2 + 1 = 3, columns 2 and 3. The blocks end at row 10,
        // which leaves row 11 free for the count.
        grid->addWidget(captions[size_t(i)], 2 + i % 9, (i / 9) * 2);
        grid->addWidget(combo, 2 + i % 9, (i / 9) * 2 + 1);
    }
    countCaption = named(new QLabel(QStringLiteral("Number Of Records Imported To Database"), this),
                         "Label20");
    countLabel = named(new QLabel(QStringLiteral("0"), this), "Label19");
    okButton = named(button(QStringLiteral("&Ok"), this), "Command1");
    cancelButton = named(button(QStringLiteral("&Cancel"), this), "Command2");
    grid->addWidget(countCaption, 11, 0, 1, 2);
    grid->addWidget(countLabel, 11, 2);
    grid->addWidget(okButton, 12, 2);
    grid->addWidget(cancelButton, 12, 3);
    okButton->setDefault(true);

    // Access shows its table list; the one-table formats show their table's name.
    tableListCombo->setEditable(true);
    tableListCombo->setInsertPolicy(QComboBox::NoInsert);
    tableListCombo->lineEdit()->installEventFilter(this);
    // Exactly one of the two pairs shows, depending on whether the source offers a list of tables.
    tableListCaption->setVisible(handOver_.tableList);
    tableListCombo->setVisible(handOver_.tableList);
    tableCaption->setVisible(!handOver_.tableList);
    tableEdit->setVisible(!handOver_.tableList);
    if (handOver_.tableList) tableListCombo->addItems(handOver_.tables);
    // Set before currentTextChanged is connected, so the columns are loaded once, by the direct
    // call to chooseTable below.
    tableListCombo->setCurrentText(handOver_.table);
    if (!handOver_.tableList) tableEdit->setText(handOver_.table);
    chooseTable(handOver_.table);
    // Deleting characters in the editable box changes its text too, so externalColumns can be
    // asked for a partial or empty table name.
    connect(tableListCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& table) { guarded([&] { chooseTable(table); }); });
    connect(okButton, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    centreOnScreen(this);
}

bool ImportExternalDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        // A choice comes from the list only: typed characters are dropped.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Backspace gives a control character and the arrow keys give no text, so deleting and
        // moving pass this test.
        if (!key->text().isEmpty() && key->text()[0].isPrint()) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ImportExternalDialog::reject() {
    if (!running_) QDialog::reject();
}

// Loads the column names of a table into all mapping boxes and empties the choices, since those
// named columns of the table shown before.
void ImportExternalDialog::chooseTable(const QString& table) {
    station_.ui.SetBusy(true);
    const QStringList columns = externalColumns(*handOver_.source, table);
    for (QComboBox* combo : mapping) {
        combo->clear();
        combo->addItems(columns);
        // Adding items to an empty box makes the first one current. Without this step and the
        // next, each target would start out mapped to the table's first column.
        combo->setCurrentIndex(-1);
        combo->setCurrentText(QString());
    }
    growToFit(this);  // the new names may be longer
    station_.ui.SetBusy(false);
}

// Passes one column name per target, in the order of the mapping boxes; a box left empty gives an
// empty string, which keeps the later names in their places.
void ImportExternalDialog::ok() {
    running_ = true;
    okButton->setEnabled(false);
    cancelButton->setEnabled(false);
    QStringList columns;
    for (QComboBox* combo : mapping) columns << combo->currentText();
    // The user may have picked another table from the list; without a list the name handed over is
    // the only one.
    const QString table = handOver_.tableList ? tableListCombo->currentText() : handOver_.table;
    Import_External(station_, *handOver_.source, table, columns, fileName_, [this](long long n) {
        countLabel->setText(QString::number(n));
        countLabel->repaint();
    });
    running_ = false;
    accept();  // closes whatever the outcome
}

// ---- Import ----------------------------------------------------------------------------

ImportDialog::ImportDialog(QWidget* parent, Station& station) : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Import Data"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    fileCaption = named(new QLabel(QStringLiteral("Import Data From"), this), "Label1");
    fileEdit = named(new QLineEdit(this), "Text1");
    // Room for a path of a shared folder; a longer name widens the form up to most of the
    // screen, and the tooltip holds it whole.
    fileEdit->setMinimumWidth(fileEdit->fontMetrics().averageCharWidth() * 48);
    connect(fileEdit, &QLineEdit::textChanged, this, [this](const QString& name) {
        fileEdit->setToolTip(name);
        const int room = placementArea(this).width() * 3 / 4;
        // Text, two average characters, the frame on both sides and 8 pixels. Text of 600 pixels
        // with 7 pixel characters and a 2 pixel frame gives 600 + 14 + 4 + 8 = 626.
        const int want = fileEdit->fontMetrics().horizontalAdvance(name) +
                         fileEdit->fontMetrics().averageCharWidth() * 2 +
                         2 * fileEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
        // The box only ever widens, and stops at room. On an area of 1920 pixels that is 1920 * 3
        // / 4 = 1440: a want of 626 sets 626, a want of 2000 sets 1440, and after that names no
        // longer change the width.
        if (want > fileEdit->minimumWidth() && fileEdit->minimumWidth() < room) {
            fileEdit->setMinimumWidth(std::min(want, room));
            growToFit(this);
        }
    });
    browseButton = named(button(QStringLiteral("&Browse..."), this), "Command1");
    formatCaption = named(new QLabel(QStringLiteral("Select Import Data Format"), this), "Label2");
    formatCombo = named(new QComboBox(this), "Combo1");
    // Editable means the text can be deleted, which is why eventFilter has to deal with an empty
    // format.
    formatCombo->setEditable(true);
    formatCombo->setInsertPolicy(QComboBox::NoInsert);
    formatCombo->addItems(importFormats());
    formatCombo->addItem(kVcardFormat);
    formatCombo->setCurrentIndex(0);
    // The focus can leave from the box or from its inner line edit, so both are watched.
    formatCombo->lineEdit()->installEventFilter(this);
    formatCombo->installEventFilter(this);
    fileEdit->installEventFilter(this);
    encodingCaption = named(new QLabel(QStringLiteral("Character Encoding"), this), "Label3");
    encodingCombo = named(new QComboBox(this), "Combo2");
    // This entry must stay first: Encoding takes index 0 to mean that no encoding was chosen.
    encodingCombo->addItem(kEncodingAsFileSays);
    encodingCombo->addItems(encodingChoices());
    okButton = named(button(QStringLiteral("&Ok"), this), "Command2");
    cancelButton = named(button(QStringLiteral("&Cancel"), this), "Command3");
    okButton->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(fileCaption, 0, 0, 1, 3);
    grid->addWidget(fileEdit, 1, 0, 1, 2);
    grid->addWidget(browseButton, 1, 2);
    grid->addWidget(formatCaption, 2, 0, 1, 3);
    grid->addWidget(formatCombo, 3, 0, 1, 2);
    grid->addWidget(encodingCaption, 4, 0, 1, 3);
    grid->addWidget(encodingCombo, 5, 0, 1, 2);
    grid->addWidget(okButton, 6, 1);
    grid->addWidget(cancelButton, 6, 2);
    // This and the next two are replaceable members, and ok checks that they are set. Here
    // encoding goes in before exec, as the form needs it when shown. RethrowFailure throws inside
    // the callback, so the error goes back into importOk's caller chain and not into the event
    // loop.
    showFixed = [this](const QString& file) {
        ImportFixedDialog d(this, station_, file);
        d.encoding = Encoding();
        d.exec();
        d.RethrowFailure();
    };
    showDelimited = [this](const QString& file) {
        ImportDelimitedDialog d(this, station_, file);
        d.encoding = Encoding();
        d.exec();
        d.RethrowFailure();
    };
    // The form takes its hand-over by value, so it works on a copy and h stays usable for the code
    // that called.
    showExternal = [this](ExternalHandOver& h, const QString& file) {
        ImportExternalDialog d(this, station_, h, file);
        d.exec();
        d.RethrowFailure();
    };
    connect(browseButton, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
    connect(okButton, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    centreOnScreen(this);
}

// Null stands for "no encoding chosen", which covers both the first entry and a box without a
// current one.
std::shared_ptr<const TextEncoding> ImportDialog::Encoding() const {
    if (encodingCombo->currentIndex() <= 0) return nullptr;
    return TextEncoding::byName(encodingCombo->currentText());
}

// Lets the file name settle the format. formatForFile answers first, from the name and the present
// format, and vcardFormatForFile has the last word on that answer.
void ImportDialog::applyExtensionRule() {
    const QString format = vcardFormatForFile(
        fileEdit->text(), formatForFile(fileEdit->text(), formatCombo->currentText()));
    // The focus jumps to OK only when the format changed. Otherwise leaving the file box with Tab
    // would carry the user past the format box each time.
    if (format == formatCombo->currentText()) return;
    formatCombo->setCurrentText(format);
    okButton->setFocus();
}

bool ImportDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == formatCombo->lineEdit() && event->type() == QEvent::KeyPress) {
        // Typed characters are dropped; deleting and moving still work.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && key->text()[0].isPrint()) return true;
    }
    // Focus events are only observed here and then passed on, so the widgets still do their own
    // work on losing the focus.
    if (event->type() == QEvent::FocusOut) {
        if (watched == fileEdit) applyExtensionRule();
        if ((watched == formatCombo || watched == formatCombo->lineEdit()) && !warning_ &&
            formatCombo->currentText().isEmpty() && !formatCombo->hasFocus()) {
            // The message box takes the focus too; one message per leaving.
            warning_ = true;
            station_.ui.Notice(kNoFormatMessage);
            formatCombo->setFocus();
            warning_ = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ImportDialog::browse() {
    station_.ui.SetBusy(true);
    const QString chosen =
        station_.ui.ChooseFile(QString(), QDir::currentPath(), kImportChooserTitle);
    station_.ui.SetBusy(false);
    // Nothing chosen: the name already in the box stays.
    if (chosen.isEmpty()) {
        fileEdit->setFocus();
        return;
    }
    fileEdit->setText(chosen);
    // Setting the text from code causes no loss of focus, so the rule that eventFilter applies has
    // to be called here.
    applyExtensionRule();
    okButton->setFocus();
}

void ImportDialog::ok() {
    // Read once, so the callbacks below work on the same name even if the box should change while
    // a second form is open.
    const QString file = fileEdit->text();
    // A card file needs no mapping: OK imports it at once.
    const bool closes = formatCombo->currentText() == kVcardFormat
                            ? importVcardOk(station_, file).has_value()
                            : importOk(
                                  station_, file, formatCombo->currentText(),
                                  [&] {
                                      if (showFixed) showFixed(file);
                                  },
                                  [&] {
                                      if (showDelimited) showDelimited(file);
                                  },
                                  [&](ExternalHandOver& h) {
                                      if (showExternal) showExternal(h, file);
                                  },
                                  Encoding());
    // The form closes only if the import functions say so. Otherwise it stays, with the name
    // selected so that typing replaces it.
    if (closes) {
        accept();
        return;
    }
    fileEdit->setFocus();
    if (!file.isEmpty()) fileEdit->selectAll();
}

// Returns once the form is closed. An error in a second form was stored and thrown again there,
// caught by guarded in this form's ok, and leaves here as an ordinary exception for the caller to
// handle.
void showImportDialog(QWidget* parent, Station& station) {
    ImportDialog d(parent, station);
    d.exec();
    d.RethrowFailure();
}

}  // namespace vt
