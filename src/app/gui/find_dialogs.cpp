/*
 * Runs the modal dialogs of a find: a form that takes the search text, or a type-ahead text in
 * list mode, and a list for picking one of several matches. Button clicks and Enter in a text box
 * lead to search() or select(), which hand the input to the find code along with the shared
 * FindSession; a cancel goes to cancelFind. An exception from these calls is kept in the form,
 * which closes, and ShowFindrec throws it again once the event loop has ended. The pick list
 * answers with a row number, or -1 for none.
 */
#include "app/gui/find_dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "app/gui/dialog_place.h"
#include "app/gui/named.h"

namespace vt {

namespace {

// A fixed dialog border without minimise or maximise buttons, kept out of the task bar.
void fixedDialog(QDialog* d) {
    // The fixed-size hint takes effect on Windows only. Naming just the title and close hints is
    // what leaves the minimise and maximise buttons out.
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
    d->setModal(true);
}

// The forms use the window's bold face.
void windowFace(QDialog* d, QWidget* parent) {
    // A dialog without a parent starts from the application's font. Code that measures text with
    // the dialog's font() has to run after this call, or it measures the wrong face.
    QFont f = parent ? parent->font() : QGuiApplication::font();
    f.setBold(true);
    d->setFont(f);
}

void centre(QDialog* d) {
    placeCentred(d, Border::Fixed);
}

}  // namespace

// ---- Findrec -----------------------------------------------------------------------------

FindrecDialog::FindrecDialog(QWidget* parent, FindSession& find, IndexListWidget* list)
    : QDialog(parent), find_(find), list_(list) {
    setObjectName(QStringLiteral("Findrec"));
    setWindowTitle(QStringLiteral("Find An Address"));
    fixedDialog(this);
    windowFace(this, parent);

    promptLabel = named(new QLabel(this), "Label1");
    searchEdit = named(new QLineEdit(this), "Text1");
    QPalette white = searchEdit->palette();
    white.setColor(QPalette::Base, Qt::white);
    searchEdit->setPalette(white);
    containingOption = named(new QRadioButton(QStringLiteral("Containing"), this), "Option2");
    matchingOption = named(new QRadioButton(QStringLiteral("Matching"), this), "Option1");
    containingOption->setChecked(true);
    displayFrame = named(new QGroupBox(QStringLiteral("Search Result Display"), this), "Frame2");
    // Qt makes radio buttons exclusive among those with the same parent. Address and Telephone sit
    // in the frame, Containing and Matching in the dialog, so a choice in one pair leaves the
    // other alone.
    addressOption = named(new QRadioButton(QStringLiteral("Address"), displayFrame), "Option3");
    telephoneOption = named(new QRadioButton(QStringLiteral("Telephone"), displayFrame), "Option4");
    addressOption->setChecked(true);
    auto* display = new QHBoxLayout(displayFrame);
    display->addWidget(addressOption);
    display->addWidget(telephoneOption);
    typeAheadEdit = named(new QLineEdit(this), "Text2");
    okButton = named(new QPushButton(this), "Command1");
    cancelButton = named(new QPushButton(this), "Command2");
    // Enter presses the focused button, else the first; in the text boxes it searches or
    // selects (eventFilter).
    okButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QHBoxLayout;
    prompt->addWidget(promptLabel);
    prompt->addWidget(searchEdit, 1);
    layout->addLayout(prompt);
    auto* modes = new QHBoxLayout;
    modes->addWidget(containingOption);
    modes->addWidget(matchingOption);
    modes->addWidget(displayFrame);
    modes->addWidget(typeAheadEdit, 1);
    layout->addLayout(modes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // The mode is read here for the captions and the visible boxes, and again at each click on OK,
    // so listMode has to stay the same while the form is open.
    if (find.listMode) {
        promptLabel->setText(QStringLiteral("Enter text you wish to search for"));
        for (QWidget* w :
             {static_cast<QWidget*>(matchingOption), static_cast<QWidget*>(containingOption),
              static_cast<QWidget*>(displayFrame), static_cast<QWidget*>(searchEdit)})
            w->hide();
        okButton->setText(QStringLiteral("&Select"));
        cancelButton->setText(QStringLiteral("&Close"));
        typeAheadEdit->show();
        typeAheadEdit->setFocus();
    } else {
        promptLabel->setText(QStringLiteral("Enter either a Surname or Company name"));
        okButton->setText(QStringLiteral("&Ok"));
        cancelButton->setText(QStringLiteral("&Cancel"));
        typeAheadEdit->hide();
        searchEdit->setFocus();
    }
    searchEdit->installEventFilter(this);
    // Without the filter, Enter in this box would press the default button and reach select(false)
    // instead of select(true).
    typeAheadEdit->installEventFilter(this);

    connect(matchingOption, &QRadioButton::clicked, this, [this] { searchEdit->setFocus(); });
    connect(typeAheadEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // list_ is a QPointer and turns null when the list widget is destroyed; typing then has no
        // effect.
        if (list_) list_->SelectTypeAhead(text);
    });
    connect(okButton, &QPushButton::clicked, this, [this] {
        if (find_.listMode)
            select(false);
        else
            search();
    });
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { guarded([this] { cancelFind(find_); }); });
    centre(this);
}

template <class Fn>
void FindrecDialog::guarded(Fn&& fn) {
    // An exception must not travel through Qt's event loop, so every handler that calls into the
    // find code does it inside this wrapper.
    try {
        fn();
    } catch (...) {
        // The window's handler reports it once the form is gone.
        failure = std::current_exception();
        // Set before done(), so that a reject() from here on closes the form plainly and does not
        // start another cancelFind.
        find_.closed = true;
        done(QDialog::Rejected);
    }
}

void FindrecDialog::search() {
    guarded([this] {
        Search_Records(
            find_, searchEdit->text(),
            matchingOption->isChecked() ? FindMode::Matching : FindMode::Containing,
            telephoneOption->isChecked() ? ResultDisplay::Telephone : ResultDisplay::Address);
    });
}

void FindrecDialog::select(bool enter) {
    // With no list or no selected line, `line` is -1 and a null pointer is passed, which keeps "no
    // line" apart from a line with empty text. The pointer refers to a local string and is good
    // only during the call.
    guarded([this, enter] {
        const int line = list_ ? list_->SelectedLine() : -1;
        const QString text = line >= 0 ? list_->Lines().value(line) : QString();
        selectFromList(find_, line >= 0 ? &text : nullptr, enter);
    });
}

bool FindrecDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Key_Return is the main key, Key_Enter the one on the keypad. Returning true consumes the
        // press, so the default button does not act on it as well and search a second time.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == searchEdit)
                search();
            else if (watched == typeAheadEdit)
                select(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FindrecDialog::SelectSearchText() {
    searchEdit->selectAll();
    searchEdit->setFocus();
}

void FindrecDialog::ClearSearchText() {
    searchEdit->clear();
    searchEdit->setFocus();
}

void FindrecDialog::reject() {
    // While the find is open, a close request becomes a cancel through cancelFind. Once `closed`
    // is set, only the window itself is left to close.
    if (find_.closed) {
        QDialog::reject();
        return;
    }
    guarded([this] { cancelFind(find_); });
}

// ---- Select_Records ----------------------------------------------------------------------

SelectRecordsDialog::SelectRecordsDialog(QWidget* parent, const QStringList& lines)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Select_Records"));
    setWindowTitle(QStringLiteral("Record Selection"));
    fixedDialog(this);
    windowFace(this, parent);
    linesList = named(new LinesView(2, this), "List1");  // the name and the address
    linesList->Model()->SetLines(lines);
    // Lines of one company differ only in their addresses: the list is as wide as its
    // widest line, up to most of the screen, and scrolls sideways beyond that.
    linesList->setUniformItemSizes(false);
    linesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    linesList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QFontMetrics fm(font());
    // The cast relies on LinesView using a ColumnDelegate as its item delegate.
    auto* columns = static_cast<ColumnDelegate*>(linesList->itemDelegate());
    int widest = fm.averageCharWidth() * 70;
    for (const QString& line : lines) {
        // A line ends where its last cell starts plus the width of that cell's text: a cell at 300
        // with text 180 wide needs 480. A line without cells adds nothing.
        const QList<ColumnDelegate::Cell> cells = columns->Cells(line, logicalDpiX());
        if (!cells.isEmpty())
            widest = std::max(widest, cells.back().x + fm.horizontalAdvance(cells.back().text));
    }
    const int frame = 2 * linesList->frameWidth() + 8 +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, linesList);
    // An area 1920 wide leaves 1728 - 40 = 1688. One 320 wide would leave only 248, so the floor
    // of 300 applies.
    const int room = placementArea(this).width() * 9 / 10 - 40;
    linesList->setMinimumSize(std::min(widest + frame, std::max(room, 300)), fm.height() * 12);
    QPalette white = linesList->palette();
    white.setColor(QPalette::Base, Qt::white);
    linesList->setPalette(white);
    selectButton = named(new QPushButton(QStringLiteral("&Select"), this), "Command1");
    cancelButton = named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");
    selectButton->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(linesList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(selectButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(selectButton, &QPushButton::clicked, this, &SelectRecordsDialog::pick);
    connect(linesList, &QListView::doubleClicked, this, &SelectRecordsDialog::pick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    linesList->setFocus();
    centre(this);
}

void SelectRecordsDialog::pick() {
    // The current line need not be selected, so both are checked before it counts as a choice.
    const QModelIndex i = linesList->currentIndex();
    if (!i.isValid() || !linesList->selectionModel()->isSelected(i))
        return;  // no line: nothing happens
    picked_ = i.row();
    accept();
}

// ---- The dialogs -------------------------------------------------------------------------

void QtFindDialogs::ShowFindrec(FindSession& find) {
    FindrecDialog dialog(parent_, find, list_);
    // The session may use this pointer only while the dialog exists: it is set after construction
    // and cleared before the dialog is destroyed on return.
    find.form = &dialog;
    find.measure = fontTwips(dialog.font(), dialog.logicalDpiX());
    if (!find.closed) dialog.exec();
    find.form = nullptr;
    // Thrown after `form` is null again, so whoever catches it finds no pointer to a destroyed
    // dialog.
    if (dialog.failure) std::rethrow_exception(dialog.failure);
}

int QtFindDialogs::ShowSelectRecords(const QStringList& lines) {
    SelectRecordsDialog dialog(parent_, lines);
    dialog.exec();
    // A row of `lines` counted from 0: a double-click on the third line gives 2. A cancel leaves
    // the initial -1.
    return dialog.Picked();
}

}  // namespace vt
