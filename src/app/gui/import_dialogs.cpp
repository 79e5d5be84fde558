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
#include "store/station.h"
#include "transfer/import.h"
#include "transfer/vcard.h"

namespace vt {

namespace {

void centreOnScreen(QWidget* w) {
    placeCentred(w, Border::Fixed);
}

// Buttons answer Enter while they have the focus; elsewhere Enter presses the form's
// default button.
QPushButton* button(const QString& text, QWidget* parent) {
    return new QPushButton(text, parent);
}

// A file name shown whole when it fits in two thirds of the screen's width; a longer one
// loses its middle, and the tooltip holds all of it.
class FileNameLabel : public QLabel {
  public:
    FileNameLabel(const QString& name, QWidget* parent) : QLabel(name, parent) {
        setToolTip(name);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        hint.setWidth(std::min(hint.width(), placementArea(this).width() * 2 / 3));
        return hint;
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().averageCharWidth() * 20, QLabel::minimumSizeHint().height()};
    }

  protected:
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
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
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
    table->clear();
    table->setColumnCount(int(headings.size()));
    table->setRowCount(int(rows.size()));
    for (int c = 0; c < headings.size(); ++c) {
        auto* heading = new QTableWidgetItem(headings[c]);
        if (c < tips.size() && !tips[c].isEmpty()) heading->setToolTip(tips[c]);
        table->setHorizontalHeaderItem(c, heading);
    }
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < headings.size() && c < rows[r].size(); ++c) {
            QString value = rows[r][c];
            value.replace(QLatin1String("\r\n"), kLineEndSign)
                .replace(u'\r', kLineEndSign)
                .replace(u'\n', kLineEndSign);
            table->setItem(r, c, new QTableWidgetItem(value));
        }
}

// A fixed form on the screen takes the width its boxes now ask for; it never shrinks.
void growToFit(QDialog* form) {
    if (!form->isVisible()) return;
    form->layout()->activate();
    form->setFixedSize(
        form->sizeHint().expandedTo(form->minimumSizeHint()).expandedTo(form->size()));
}

}  // namespace

ImportFormBase::ImportFormBase(QWidget* parent, Station& station)
    : QDialog(parent), station_(station) {
    setModal(true);
}

template <class Fn>
void ImportFormBase::guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        failure = std::current_exception();
        done(QDialog::Rejected);
    }
}

void ImportFormBase::RethrowFailure() {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

// ---- Field_Len -------------------------------------------------------------------------

FieldLenDialog::FieldLenDialog(QWidget* parent, Station& station, const QString& target)
    : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Enter Field Length"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    Label1 = new QLabel(fieldLenPrompt(target), this);
    Text1 = new QLineEdit(this);
    Text1->setMaxLength(4);
    Command2 = button(QStringLiteral("&Ok"), this);
    Command1 = button(QStringLiteral("&Cancel"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Text1, 1, 0, 1, 2);
    grid->addWidget(Command2, 2, 0);
    grid->addWidget(Command1, 2, 1);
    // Enter in the box presses OK as the default button.
    Command2->setDefault(true);
    connect(Command2, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);
    centreOnScreen(this);
}

void FieldLenDialog::ok() {
    bool clear = false;
    const QString problem = fieldLenProblem(Text1->text(), clear);
    if (!problem.isEmpty()) {
        station_.ui.Notice(problem);
        if (clear) Text1->clear();
        Text1->setFocus();
        return;
    }
    reply = Text1->text();
    accept();
}

// ---- Import_Fixed ----------------------------------------------------------------------

ImportFixedDialog::ImportFixedDialog(QWidget* parent, Station& station, const QString& fileName)
    : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Import From Fixed Length File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    Label1 = new QLabel(QStringLiteral("Import Data From"), this);
    Label6 = new FileNameLabel(fileName, this);
    Label2 = new QLabel(QStringLiteral("Record Length"), this);
    Text1 = new QLineEdit(this);
    List1 = new QListWidget(this);
    List1->addItems(fixedTargets(station));
    List1->installEventFilter(this);
    List2 = new QListWidget(this);
    // Files whose lines end in a line feed alone need a {Discard} of 1 at the line end,
    // files with carriage return and line feed one of 2.
    List2->setToolTip(
        QStringLiteral("Double-click a field to add it to the layout. Line ends count as "
                       "characters: end the layout with {Discard} 2 for CR LF files, "
                       "{Discard} 1 for files whose lines end in LF alone."));
    Preview = previewTable(this);
    Label3 = new QLabel(QStringLiteral("Number Of Records Imported To Database"), this);
    Label4 = new QLabel(QStringLiteral("0"), this);
    Command1 = button(QStringLiteral("&Ok"), this);
    Command2 = button(QStringLiteral("&Cancel"), this);
    Command1->setDefault(true);
    auto* grid = new QGridLayout(this);
    // The file's name takes the row's width whatever the columns below need.
    auto* source = new QHBoxLayout;
    source->addWidget(Label1);
    source->addWidget(Label6, 1);
    grid->addLayout(source, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Text1, 1, 1);
    grid->addWidget(List1, 2, 0);
    grid->addWidget(List2, 2, 1, 1, 2);
    grid->addWidget(Preview, 3, 0, 1, 3);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(Label4, 4, 1);
    grid->addWidget(Command1, 5, 1);
    grid->addWidget(Command2, 5, 2);
    askWidth = [this](const QString& target) {
        FieldLenDialog d(this, station_, target);
        d.exec();
        d.RethrowFailure();
        return d.reply;
    };
    connect(List1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { guarded([this, item] { AddTarget(item->text()); }); });
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { guarded([this] { showPreview(); }); });
    centreOnScreen(this);
}

void ImportFixedDialog::reject() {
    if (!running_) QDialog::reject();
}

void ImportFixedDialog::showEvent(QShowEvent* event) {
    ImportFormBase::showEvent(event);
    guarded([this] { showPreview(); });  // the encoding is known by now
}

bool ImportFixedDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a target adds it, as a double-click does: the layout can be built from the
    // keyboard.
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && List1->currentItem()) {
            const QString target = List1->currentItem()->text();
            guarded([this, &target] { AddTarget(target); });
            return true;
        }
    }
    return ImportFormBase::eventFilter(watched, event);
}

void ImportFixedDialog::showPreview() {
    const QStringList layout = Layout();
    const QList<QStringList> rows =
        sampleFixed(station_, Label6->text(), Text1->text(), layout, kPreviewRecords, encoding);
    QStringList headings;
    for (const QString& entry : layout) headings << Split_Layout_Entry(entry).target.trimmed();
    // What lies beyond the layout shows too, while there is any.
    bool rest = false;
    for (const QStringList& row : rows) rest = rest || !row.back().isEmpty();
    if (rest) headings << kNotImportedHeading;
    fillPreview(Preview, headings, {}, rows);
}

QStringList ImportFixedDialog::Layout() const {
    QStringList out;
    for (int i = 0; i < List2->count(); ++i) out << List2->item(i)->text();
    return out;
}

void ImportFixedDialog::AddTarget(const QString& target) {
    if (layoutHasTarget(Layout(), target)) {
        station_.ui.Notice(kAlreadySelectedMessage);
        return;
    }
    const QString width = askWidth ? askWidth(target) : QString();
    if (width.isEmpty()) return;
    List2->addItem(layoutEntry(List2->count() + 1, target, width));
    showPreview();
}

void ImportFixedDialog::ok() {
    bool clearLength = false;
    bool started = false;
    auto onCount = [&](long long n) {
        if (!started) {
            // The checks passed: the form stays disabled until it closes.
            started = running_ = true;
            for (QWidget* w : {static_cast<QWidget*>(Command1), static_cast<QWidget*>(Command2),
                               static_cast<QWidget*>(List1), static_cast<QWidget*>(List2),
                               static_cast<QWidget*>(Text1)})
                w->setEnabled(false);
        }
        Label4->setText(QString::number(n));
        Label4->repaint();
    };
    const ImportOutcome out = Import_Fixed(station_, Label6->text(), Text1->text(), Layout(),
                                           onCount, &clearLength, encoding);
    if (out.result == ImportOutcome::Result::Refused && !started) {
        if (clearLength) Text1->clear();
        Text1->setFocus();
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
    Label5 = new QLabel(QStringLiteral("Import Data From"), this);
    Label6 = new FileNameLabel(fileName, this);
    Label1 = new QLabel(QStringLiteral("Field Delimeter"), this);
    Text1 = new QLineEdit(QStringLiteral(","), this);
    Text1->setMaxLength(1);
    Label2 = new QLabel(QStringLiteral("Text Delimiter"), this);
    Text2 = new QLineEdit(QStringLiteral("\""), this);
    Text2->setMaxLength(1);
    Check1 = new QCheckBox(QStringLiteral("First line holds column names"), this);
    List1 = new QListWidget(this);
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    List1->addItems(delimitedTargets(station));
    Command1 = button(QStringLiteral("Add ->"), this);
    Command2 = button(QStringLiteral("<- Remove"), this);
    Command3 = button(QStringLiteral("Remove All"), this);
    List2 = new QListWidget(this);
    List2->setSelectionMode(QAbstractItemView::SingleSelection);
    Label3 = new QLabel(QStringLiteral("Number Of Records Imported"), this);
    Label4 = new QLabel(QStringLiteral("0"), this);
    Preview = previewTable(this);
    Command4 = button(QStringLiteral("&Ok"), this);
    Command5 = button(QStringLiteral("&Cancel"), this);
    Command4->setDefault(true);
    auto* grid = new QGridLayout(this);
    // The file's name takes the row's width whatever the columns below need.
    auto* source = new QHBoxLayout;
    source->addWidget(Label5);
    source->addWidget(Label6, 1);
    grid->addLayout(source, 0, 0, 1, 3);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(Text1, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(Text2, 2, 1);
    grid->addWidget(Check1, 3, 0, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    buttons->addStretch();
    grid->addWidget(List1, 4, 0);
    grid->addLayout(buttons, 4, 1);
    grid->addWidget(List2, 4, 2);
    grid->addWidget(Preview, 5, 0, 1, 3);
    grid->addWidget(Label3, 6, 0);
    grid->addWidget(Label4, 6, 1);
    grid->addWidget(Command4, 7, 1);
    grid->addWidget(Command5, 7, 2);
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { add(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { guarded([this] { remove(); }); });
    connect(Command3, &QPushButton::clicked, this, [this] { setMapping({}); });
    connect(Command4, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(Command5, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    for (QLineEdit* delimiter : {Text1, Text2})
        connect(delimiter, &QLineEdit::textChanged, this,
                [this] { guarded([this] { readSample(); }); });
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        guarded([this, on] {
            readSample();
            // The column names offer a first mapping; one the user built stays.
            if (!on || List2->count() > 0) return;
            QStringList entries;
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

void ImportDelimitedDialog::readSample() {
    sample_ = sampleDelimited(station_, Label6->text(), Text1->text(), Text2->text(),
                              Check1->isChecked(), kPreviewRecords, encoding);
    showPreview();
}

void ImportDelimitedDialog::showPreview() {
    QStringList headings;
    for (const QString& entry : Mapping()) headings << mappingTarget(entry);
    qsizetype columns = headings.size();
    for (const QStringList& row : sample_.rows) columns = std::max(columns, row.size());
    columns = std::max(columns, sample_.headings.size());
    while (headings.size() < columns) headings << kNotImportedHeading;
    fillPreview(Preview, headings, sample_.headings, sample_.rows);
}

void ImportDelimitedDialog::setMapping(const QStringList& entries) {
    List2->clear();
    List2->addItems(entries);
    showPreview();
}

void ImportDelimitedDialog::reject() {
    if (!running_) QDialog::reject();
}

QStringList ImportDelimitedDialog::Mapping() const {
    QStringList out;
    for (int i = 0; i < List2->count(); ++i) out << List2->item(i)->text();
    return out;
}

void ImportDelimitedDialog::add() {
    QStringList selected;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected()) {
            selected << List1->item(i)->text();
            List1->item(i)->setSelected(false);
        }
    setMapping(addMapping(Mapping(), selected));
}

void ImportDelimitedDialog::remove() {
    const int row = List2->currentRow();
    if (row < 0 || !List2->item(row)->isSelected()) return;
    setMapping(removeMapping(Mapping(), row));
}

void ImportDelimitedDialog::ok() {
    running_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{Command1, Command2, Command3, Command4,
                                                      Command5, List1, List2, Text1, Text2, Check1})
        w->setEnabled(false);
    QStringList targets;
    for (const QString& e : Mapping()) targets << mappingTarget(e);
    Import_Delimited(
        station_, Label6->text(), targets, Text1->text(), Text2->text(),
        [this](long long n) {
            Label4->setText(QString::number(n));
            Label4->repaint();
        },
        encoding, Check1->isChecked());
    running_ = false;
    accept();  // closes whatever the outcome, so it is never left disabled
}

// ---- Import_External -------------------------------------------------------------------

ImportExternalDialog::ImportExternalDialog(QWidget* parent, Station& station,
                                           ExternalHandOver handOver, const QString& fileName)
    : ImportFormBase(parent, station), handOver_(std::move(handOver)), fileName_(fileName) {
    setWindowTitle(QStringLiteral("Import From External Database"));
    // No control box: the dialog closes through its two buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    Label18 = new QLabel(QStringLiteral("Select the table to import records from"), this);
    Combo1 = new QComboBox(this);
    Label22 = new QLabel(QStringLiteral("Table to import data from"), this);
    Text1 = new QLineEdit(this);
    Text1->setEnabled(false);
    // The table's whole name shows.
    Text1->setMinimumWidth(Text1->fontMetrics().horizontalAdvance(handOver_.table) +
                           Text1->fontMetrics().averageCharWidth() * 2 +
                           2 * Text1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label18, 0, 0);
    grid->addWidget(Combo1, 0, 1);
    grid->addWidget(Label22, 1, 0);
    grid->addWidget(Text1, 1, 1);
    const QStringList targets = externalTargets();
    for (int i = 0; i < kExternalTargetCount; ++i) {
        captions[size_t(i)] = new QLabel(targets[i], this);
        auto* combo = new QComboBox(this);
        // Editable so that a choice can be deleted again; typed characters are dropped.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // As wide as the longest column name, for every table chosen.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combo->lineEdit()->installEventFilter(this);
        mapping[size_t(i)] = combo;
        grid->addWidget(captions[size_t(i)], 2 + i % 9, (i / 9) * 2);
        grid->addWidget(combo, 2 + i % 9, (i / 9) * 2 + 1);
    }
    Label20 = new QLabel(QStringLiteral("Number Of Records Imported To Database"), this);
    Label19 = new QLabel(QStringLiteral("0"), this);
    Command1 = button(QStringLiteral("&Ok"), this);
    Command2 = button(QStringLiteral("&Cancel"), this);
    grid->addWidget(Label20, 11, 0, 1, 2);
    grid->addWidget(Label19, 11, 2);
    grid->addWidget(Command1, 12, 2);
    grid->addWidget(Command2, 12, 3);
    Command1->setDefault(true);

    // Access shows its table list; the one-table formats show their table's name.
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->lineEdit()->installEventFilter(this);
    Label18->setVisible(handOver_.tableList);
    Combo1->setVisible(handOver_.tableList);
    Label22->setVisible(!handOver_.tableList);
    Text1->setVisible(!handOver_.tableList);
    if (handOver_.tableList) Combo1->addItems(handOver_.tables);
    Combo1->setCurrentText(handOver_.table);
    if (!handOver_.tableList) Text1->setText(handOver_.table);
    chooseTable(handOver_.table);
    connect(Combo1, &QComboBox::currentTextChanged, this,
            [this](const QString& table) { guarded([&] { chooseTable(table); }); });
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    centreOnScreen(this);
}

bool ImportExternalDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        // A choice comes from the list only: typed characters are dropped.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && key->text()[0].isPrint()) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ImportExternalDialog::reject() {
    if (!running_) QDialog::reject();
}

void ImportExternalDialog::chooseTable(const QString& table) {
    station_.ui.SetBusy(true);
    const QStringList columns = externalColumns(*handOver_.source, table);
    for (QComboBox* combo : mapping) {
        combo->clear();
        combo->addItems(columns);
        combo->setCurrentIndex(-1);
        combo->setCurrentText(QString());
    }
    growToFit(this);  // the new names may be longer
    station_.ui.SetBusy(false);
}

void ImportExternalDialog::ok() {
    running_ = true;
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    QStringList columns;
    for (QComboBox* combo : mapping) columns << combo->currentText();
    const QString table = handOver_.tableList ? Combo1->currentText() : handOver_.table;
    Import_External(station_, *handOver_.source, table, columns, fileName_, [this](long long n) {
        Label19->setText(QString::number(n));
        Label19->repaint();
    });
    running_ = false;
    accept();  // closes whatever the outcome
}

// ---- Import ----------------------------------------------------------------------------

ImportDialog::ImportDialog(QWidget* parent, Station& station) : ImportFormBase(parent, station) {
    setWindowTitle(QStringLiteral("Import Data"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    Label1 = new QLabel(QStringLiteral("Import Data From"), this);
    Text1 = new QLineEdit(this);
    // Room for a path of a shared folder; a longer name widens the form up to most of the
    // screen, and the tooltip holds it whole.
    Text1->setMinimumWidth(Text1->fontMetrics().averageCharWidth() * 48);
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& name) {
        Text1->setToolTip(name);
        const int room = placementArea(this).width() * 3 / 4;
        const int want = Text1->fontMetrics().horizontalAdvance(name) +
                         Text1->fontMetrics().averageCharWidth() * 2 +
                         2 * Text1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
        if (want > Text1->minimumWidth() && Text1->minimumWidth() < room) {
            Text1->setMinimumWidth(std::min(want, room));
            growToFit(this);
        }
    });
    Command1 = button(QStringLiteral("&Browse..."), this);
    Label2 = new QLabel(QStringLiteral("Select Import Data Format"), this);
    Combo1 = new QComboBox(this);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->addItems(importFormats());
    Combo1->addItem(kVcardFormat);
    Combo1->setCurrentIndex(0);
    Combo1->lineEdit()->installEventFilter(this);
    Combo1->installEventFilter(this);
    Text1->installEventFilter(this);
    Label3 = new QLabel(QStringLiteral("Character Encoding"), this);
    Combo2 = new QComboBox(this);
    Combo2->addItem(kEncodingAsFileSays);
    Combo2->addItems(encodingChoices());
    Command2 = button(QStringLiteral("&Ok"), this);
    Command3 = button(QStringLiteral("&Cancel"), this);
    Command2->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Text1, 1, 0, 1, 2);
    grid->addWidget(Command1, 1, 2);
    grid->addWidget(Label2, 2, 0, 1, 3);
    grid->addWidget(Combo1, 3, 0, 1, 2);
    grid->addWidget(Label3, 4, 0, 1, 3);
    grid->addWidget(Combo2, 5, 0, 1, 2);
    grid->addWidget(Command2, 6, 1);
    grid->addWidget(Command3, 6, 2);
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
    showExternal = [this](ExternalHandOver& h, const QString& file) {
        ImportExternalDialog d(this, station_, h, file);
        d.exec();
        d.RethrowFailure();
    };
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { guarded([this] { ok(); }); });
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);
    centreOnScreen(this);
}

std::shared_ptr<const TextEncoding> ImportDialog::Encoding() const {
    if (Combo2->currentIndex() <= 0) return nullptr;
    return TextEncoding::byName(Combo2->currentText());
}

void ImportDialog::applyExtensionRule() {
    const QString format =
        vcardFormatForFile(Text1->text(), formatForFile(Text1->text(), Combo1->currentText()));
    if (format == Combo1->currentText()) return;
    Combo1->setCurrentText(format);
    Command2->setFocus();
}

bool ImportDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Combo1->lineEdit() && event->type() == QEvent::KeyPress) {
        // Typed characters are dropped; deleting and moving still work.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && key->text()[0].isPrint()) return true;
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == Text1) applyExtensionRule();
        if ((watched == Combo1 || watched == Combo1->lineEdit()) && !warning_ &&
            Combo1->currentText().isEmpty() && !Combo1->hasFocus()) {
            // The message box takes the focus too; one message per leaving.
            warning_ = true;
            station_.ui.Notice(kNoFormatMessage);
            Combo1->setFocus();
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
    if (chosen.isEmpty()) {
        Text1->setFocus();
        return;
    }
    Text1->setText(chosen);
    applyExtensionRule();
    Command2->setFocus();
}

void ImportDialog::ok() {
    const QString file = Text1->text();
    // A card file needs no mapping: OK imports it at once.
    const bool closes = Combo1->currentText() == kVcardFormat
                            ? importVcardOk(station_, file).has_value()
                            : importOk(
                                  station_, file, Combo1->currentText(),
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
    if (closes) {
        accept();
        return;
    }
    Text1->setFocus();
    if (!file.isEmpty()) Text1->selectAll();
}

void showImportDialog(QWidget* parent, Station& station) {
    ImportDialog d(parent, station);
    d.exec();
    d.RethrowFailure();
}

}  // namespace vt
