/*
 * Builds and runs the two modal dialogs of the address search: the search form and the list for
 * choosing among several matches. The form holds no search logic. Its handlers pass the typed text
 * and the options to Search_Records, selectFromList and cancelFind, which work on the FindSession
 * that form and caller share and reach the form through find.form. An exception in one of those
 * calls is kept in the dialog, closes it, and is thrown again by ShowFindrec once the event loop
 * has ended. The match list simply answers with a row number, or -1 for no choice.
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
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
    d->setModal(true);
}

// The forms use the window's bold face.
void windowFace(QDialog* d, QWidget* parent) {
    // Without a parent window the application font stands in, so the face is bold either way.
    QFont f = parent ? parent->font() : QGuiApplication::font();
    f.setBold(true);
    d->setFont(f);
}

// Both constructors call this last, when the widgets and layouts that decide the dialog's size are
// in place.
void centre(QDialog* d) {
    placeCentred(d, Border::Fixed);
}

}  // namespace

// ---- Findrec -----------------------------------------------------------------------------

FindrecDialog::FindrecDialog(QWidget* parent, FindSession& find, IndexListWidget* list)
    : QDialog(parent), find_(find), list_(list) {
    // The same widgets are created for both modes and the unused ones are hidden further down, so
    // the member pointers are valid whichever mode the session is in.
    setObjectName(QStringLiteral("Findrec"));
    setWindowTitle(QStringLiteral("Find An Address"));
    fixedDialog(this);
    windowFace(this, parent);

    Label1 = named(new QLabel(this), "Label1");
    Text1 = named(new QLineEdit(this), "Text1");
    // The box stays white whatever base colour the desktop theme uses.
    QPalette white = Text1->palette();
    white.setColor(QPalette::Base, Qt::white);
    Text1->setPalette(white);
    Option2 = named(new QRadioButton(QStringLiteral("Containing"), this), "Option2");
    Option1 = named(new QRadioButton(QStringLiteral("Matching"), this), "Option1");
    Option2->setChecked(true);
    Frame2 = named(new QGroupBox(QStringLiteral("Search Result Display"), this), "Frame2");
    // Radio buttons exclude each other within one parent. Option3 and Option4 belong to Frame2 and
    // the other two to the dialog, so the two choices are independent; giving all four one parent
    // would leave a single button checked.
    Option3 = named(new QRadioButton(QStringLiteral("Address"), Frame2), "Option3");
    Option4 = named(new QRadioButton(QStringLiteral("Telephone"), Frame2), "Option4");
    Option3->setChecked(true);
    auto* display = new QHBoxLayout(Frame2);
    display->addWidget(Option3);
    display->addWidget(Option4);
    Text2 = named(new QLineEdit(this), "Text2");
    Command1 = named(new QPushButton(this), "Command1");
    Command2 = named(new QPushButton(this), "Command2");
    // Enter presses the focused button, else the first; in the text boxes it searches or
    // selects (eventFilter).
    Command1->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QHBoxLayout;
    prompt->addWidget(Label1);
    prompt->addWidget(Text1, 1);
    layout->addLayout(prompt);
    auto* modes = new QHBoxLayout;
    modes->addWidget(Option2);
    modes->addWidget(Option1);
    modes->addWidget(Frame2);
    modes->addWidget(Text2, 1);
    layout->addLayout(modes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);

    // In list mode Text2 is the type-ahead box and the search box and its options go away; in
    // record mode it is the other way round.
    if (find.listMode) {
        Label1->setText(QStringLiteral("Enter text you wish to search for"));
        for (QWidget* w : {static_cast<QWidget*>(Option1), static_cast<QWidget*>(Option2),
                           static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Text1)})
            w->hide();
        Command1->setText(QStringLiteral("&Select"));
        Command2->setText(QStringLiteral("&Close"));
        Text2->show();
        Text2->setFocus();
    } else {
        Label1->setText(QStringLiteral("Enter either a Surname or Company name"));
        Command1->setText(QStringLiteral("&Ok"));
        Command2->setText(QStringLiteral("&Cancel"));
        Text2->hide();
        Text1->setFocus();
    }
    // The filter sees a key before the text box does, which lets eventFilter take Enter away from
    // the default button.
    Text1->installEventFilter(this);
    Text2->installEventFilter(this);

    connect(Option1, &QRadioButton::clicked, this, [this] { Text1->setFocus(); });
    // list_ is a guarded pointer: it is null when no list was given and becomes null if the list
    // is destroyed, so it is tested on each change of the text.
    connect(Text2, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (list_) list_->SelectTypeAhead(text);
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (find_.listMode)
            select(false);
        else
            search();
    });
    // Cancel asks the find logic to end the session instead of closing the form directly, the same
    // way reject() does.
    connect(Command2, &QPushButton::clicked, this,
            [this] { guarded([this] { cancelFind(find_); }); });
    centre(this);
}

// Runs a handler's work so that no exception escapes into Qt's event loop, which is not built to
// carry one. The closed flag is set before done(), so that a later reject() just closes the form
// and does not call cancelFind again.
template <class Fn>
void FindrecDialog::guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        // The window's handler reports it once the form is gone.
        failure = std::current_exception();
        find_.closed = true;
        done(QDialog::Rejected);
    }
}

// Containing and Address are the fallbacks: they apply whenever the other button of their pair is
// not checked.
void FindrecDialog::search() {
    guarded([this] {
        Search_Records(find_, Text1->text(),
                       Option1->isChecked() ? FindMode::Matching : FindMode::Containing,
                       Option4->isChecked() ? ResultDisplay::Telephone : ResultDisplay::Address);
    });
}

// Passes the highlighted line on, or a null pointer when there is no list or no line, which keeps
// "nothing selected" distinct from a line with empty text. The pointer refers to a local, so it
// holds just for the call. The flag is true for Enter in Text2 and false for the button.
void FindrecDialog::select(bool enter) {
    guarded([this, enter] {
        const int line = list_ ? list_->SelectedLine() : -1;
        const QString text = line >= 0 ? list_->Lines().value(line) : QString();
        selectFromList(find_, line >= 0 ? &text : nullptr, enter);
    });
}

// Returning true swallows Enter. If it travelled on, the dialog would also press its default
// button Command1 and the search or selection would run twice.
bool FindrecDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Text1)
                search();
            else if (watched == Text2)
                select(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FindrecDialog::SelectSearchText() {
    Text1->selectAll();
    Text1->setFocus();
}

void FindrecDialog::ClearSearchText() {
    Text1->clear();
    Text1->setFocus();
}

// While the session is open the decision is left to cancelFind. CloseForm and guarded end the
// dialog with done(), so they do not come back through here.
void FindrecDialog::reject() {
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
    List1 = named(new LinesView(2, this), "List1");  // the name and the address
    List1->Model()->SetLines(lines);
    // Lines of one company differ only in their addresses: the list is as wide as its
    // widest line, up to most of the screen, and scrolls sideways beyond that.
    List1->setUniformItemSizes(false);
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    List1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QFontMetrics fm(font());
    auto* columns = static_cast<ColumnDelegate*>(List1->itemDelegate());
    // The list starts from a width of 70 average characters, so short lines do not give a cramped
    // dialog.
    int widest = fm.averageCharWidth() * 70;
    for (const QString& line : lines) {
        // A line's width is where its last column starts plus the width of that column's text;
        // measuring the raw line would miss the column positions.
        const QList<ColumnDelegate::Cell> cells = columns->Cells(line, logicalDpiX());
        if (!cells.isEmpty())
            widest = std::max(widest, cells.back().x + fm.horizontalAdvance(cells.back().text));
    }
    const int frame = 2 * List1->frameWidth() + 8 +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List1);
    // On an area 1920 wide, room is 1920 * 9 / 10 - 40 = 1688, and a wider list scrolls. On a very
    // narrow area the limit does not drop below 300.
    const int room = placementArea(this).width() * 9 / 10 - 40;
    List1->setMinimumSize(std::min(widest + frame, std::max(room, 300)), fm.height() * 12);
    QPalette white = List1->palette();
    white.setColor(QPalette::Base, Qt::white);
    List1->setPalette(white);
    Command1 = named(new QPushButton(QStringLiteral("&Select"), this), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");
    Command1->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(List1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &SelectRecordsDialog::pick);
    connect(List1, &QListView::doubleClicked, this, &SelectRecordsDialog::pick);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    List1->setFocus();
    centre(this);
}

void SelectRecordsDialog::pick() {
    // The current index can be valid while its row is not selected, so both are tested. picked_
    // keeps its -1 unless a row passes.
    const QModelIndex i = List1->currentIndex();
    if (!i.isValid() || !List1->selectionModel()->isSelected(i))
        return;  // no line: nothing happens
    picked_ = i.row();
    accept();
}

// ---- The dialogs -------------------------------------------------------------------------

void QtFindDialogs::ShowFindrec(FindSession& find) {
    FindrecDialog dialog(parent_, find, list_);
    // The session points at a local dialog, so the pointer is cleared before this function returns
    // or rethrows. A session that is already closed by now never shows the form.
    find.form = &dialog;
    find.measure = fontTwips(dialog.font(), dialog.logicalDpiX());
    if (!find.closed) dialog.exec();
    find.form = nullptr;
    if (dialog.failure) std::rethrow_exception(dialog.failure);
}

int QtFindDialogs::ShowSelectRecords(const QStringList& lines) {
    SelectRecordsDialog dialog(parent_, lines);
    dialog.exec();
    return dialog.Picked();
}

}  // namespace vt
