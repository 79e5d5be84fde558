/*
 * Runs a modal file chooser and returns the picked path as text, or an empty string when it is
 * cancelled or cannot open. Load() must succeed before the dialog is run: it fills the volumes,
 * settles the start folder and applies the first filter. After that, the handlers change volume_,
 * folder_ or pattern_ and refill the lists that depend on them. The answer is joined from folder_
 * and the file-name box when the user confirms. Signals are blocked or ignored during refills, so
 * that filling a list is not taken for a user's choice.
 */
#include "app/gui/filedlg.h"

#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace vt {

namespace {

// Returns the widget it was given, with its own type, so creating, naming and storing it fit in
// one statement.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void makeBold(QWidget* widget) {
    // The font is copied and changed in one respect, so the family and size the widget already has
    // are kept.
    QFont f = widget->font();
    f.setBold(true);
    widget->setFont(f);
}

}  // namespace

Filedlg::Filedlg(QWidget* parent, Ui& ui)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(ui) {
    setObjectName(QStringLiteral("Filedlg"));
    setModal(true);

    Label2 = Named(new QLabel(QStringLiteral("File &Name:"), this), "Label2");
    Text1 = Named(new QLineEdit(this), "Text1");
    File1 = Named(new QListWidget(this), "File1");
    Label3 = Named(new QLabel(QStringLiteral("&Directories:"), this), "Label3");
    Dir1 = Named(new QTreeWidget(this), "Dir1");
    Drive1 = Named(new QComboBox(this), "Drive1");
    Label1 = Named(new QLabel(QStringLiteral("List Files Of &Type:"), this), "Label1");
    Combo1 = Named(new QComboBox(this), "Combo1");
    Command1 = Named(new QPushButton(QStringLiteral("&Ok"), this), "Command1");
    Command2 = Named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");

    for (QWidget* w : std::initializer_list<QWidget*>{Label2, Text1, File1, Label3, Label1, Combo1,
                                                      Command1, Command2})
        makeBold(w);
    // With a buddy set, the shortcut letter in a label moves the focus to the control it
    // describes.
    Label2->setBuddy(Text1);
    Label3->setBuddy(Dir1);
    Label1->setBuddy(Combo1);

    // The type box takes typed text too: a pattern typed between brackets applies at once.
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Dir1->setHeaderHidden(true);
    Dir1->setRootIsDecorated(false);
    // The chain from the root down always shows whole; folders open by activation.
    Dir1->setItemsExpandable(false);
    Dir1->setExpandsOnDoubleClick(false);
    Dir1->setIndentation(12);
    // Key presses in the folder list pass through eventFilter() first, which handles Enter there.
    Dir1->installEventFilter(this);
    File1->setSelectionMode(QAbstractItemView::SingleSelection);
    Command1->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(Text1, 1, 0);
    grid->addWidget(File1, 2, 0);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(Combo1, 4, 0);
    grid->addWidget(Label3, 0, 1);
    grid->addWidget(Dir1, 1, 1, 2, 1);
    grid->addWidget(Drive1, 4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    grid->setColumnMinimumWidth(0, 190);
    grid->setColumnMinimumWidth(1, 190);
    grid->setRowMinimumHeight(2, 160);
    setLayout(grid);
    setTabOrder(Text1, File1);
    setTabOrder(File1, Combo1);
    setTabOrder(Combo1, Dir1);
    setTabOrder(Dir1, Drive1);
    setTabOrder(Drive1, Command1);
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &Filedlg::Ok);
    connect(Command2, &QPushButton::clicked, this, &Filedlg::reject);
    connect(Combo1, &QComboBox::currentTextChanged, this, &Filedlg::ComboChanged);
    // This signal comes from a user's choice and not from setCurrentIndex(), so ShowVolume()
    // cannot set off another change of volume.
    connect(Drive1, &QComboBox::activated, this, &Filedlg::DriveChosen);
    // The list is rebuilt when a folder opens, so the opening waits until the item's own
    // signal has finished with it.
    connect(Dir1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The path is copied out now because the item may be deleted by a rebuild before the
        // queued call runs.
        const QString folder = item ? item->data(0, Qt::UserRole).toString() : QString();
        QMetaObject::invokeMethod(
            this, [this, folder] { FolderChosen(folder); }, Qt::QueuedConnection);
    });
    connect(File1, &QListWidget::itemClicked, this, &Filedlg::FileChosen);
    // This covers moves by keyboard, which make no click. While FillFiles() works, the flag keeps
    // changes of the current item from overwriting the file name.
    connect(File1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_) FileChosen(item);
    });
    connect(File1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The name has to be in the box before Ok() reads it.
        FileChosen(item);
        Ok();
    });
}

// Returns false when neither the requested folder nor its fallback can be read. The user has then
// been told, and the dialog must not be run.
bool Filedlg::Load(const QString& filters, const QString& folder, const QString& title) {
    ui_.SetBusy(true);
    const FileRequest request = makeFileRequest(filters, folder, title);

    volumes_ = mountedVolumes();
    {
        const QSignalBlocker block(Drive1);
        Drive1->clear();
        for (const Volume& v : volumes_) Drive1->addItem(volumeText(v), v.root);
    }
    const StartFolder start =
        resolveStartFolder(request.folder, volumes_, QDir::homePath(), folderReadable);
    if (!start.ok) {
        // The busy state ends before the message, since the user has to answer it.
        ui_.SetBusy(false);
        ui_.Message(QStringLiteral("Unable To Read Directory: ") + start.unreadable, Buttons::Ok,
                    Icon::Critical);
        return false;
    }
    // The volume is set first because OpenFolder() draws the folder chain from that volume's root.
    ShowVolume(start.volume);
    OpenFolder(start.folder);

    setWindowTitle(request.title);

    const FilterCombo combo = filterComboItems(request.filters);
    {
        // Filling the box would call ComboChanged() for passing texts, so it stays silent and the
        // filter is applied once, below.
        const QSignalBlocker block(Combo1);
        Combo1->clear();
        Combo1->addItems(combo.items);
        // For the filters "Data(*.MDB)" the items are that text and "All Files(*.*)". The first is
        // found at index 0, and ComboChanged() then takes "*.MDB" from it.
        Combo1->setCurrentIndex(int(combo.items.indexOf(combo.text)));
        Combo1->setEditText(combo.text);
    }
    ComboChanged(combo.text);

    adjustSize();
    setFixedSize(sizeHint());
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Half the dialog's size is taken from the screen's centre. On a 1920 by 1080 area at the
    // origin, a 600 by 400 dialog moves to 660, 340.
    if (screen) move(screen->availableGeometry().center() - rect().center());
    ui_.SetBusy(false);
    return true;
}

// Escape and the window's close button arrive here as well as Cancel. Clearing the reply is what
// tells the caller that nothing was picked.
void Filedlg::reject() {
    reply_.clear();
    QDialog::reject();
}

void Filedlg::Ok() {
    // The folder "/home/ann" and the name "a.mdb" give "/home/ann/a.mdb", while the root gives
    // "/a.mdb" without a doubled slash. The name is not checked for existence here.
    reply_ = fileReply(folder_, Text1->text());
    accept();
}

void Filedlg::ComboChanged(const QString& text) {
    const QString pattern = patternOf(text);
    // A half-typed filter such as "Data(" has no pattern yet, so the list keeps the last one that
    // was complete.
    if (pattern.isEmpty()) return;
    pattern_ = pattern;
    FillFiles();
}

void Filedlg::DriveChosen(int index) {
    // Picking the volume already shown does nothing, so the user stays in the present folder
    // instead of jumping to its root.
    if (index < 0 || index >= int(volumes_.size()) || index == volume_) return;
    const QString root = volumes_[size_t(index)].root;
    // volume_ is untouched until the root can be read. Giving up at the retry question cancels the
    // whole chooser.
    if (!enterVolume(ui_, root, folderReadable)) {
        reject();
        return;
    }
    ShowVolume(index);
    OpenFolder(root);
}

void Filedlg::FolderChosen(const QString& folder) {
    if (folder.isEmpty()) return;
    // A folder that cannot be listed gives a beep, and both lists stay on the present folder.
    if (!folderReadable(folder)) {
        ui_.Beep();
        return;
    }
    OpenFolder(folder);
}

void Filedlg::FileChosen(QListWidgetItem* item) {
    if (item) Text1->setText(item->text());
}

void Filedlg::ShowVolume(int index) {
    volume_ = index;
    const QSignalBlocker block(Drive1);
    Drive1->setCurrentIndex(index);
}

// folder_ is set before the refills because both read it. The file-name box is left alone, so a
// typed name survives a change of folder.
void Filedlg::OpenFolder(const QString& folder) {
    folder_ = cleanFolder(folder);
    FillFolders();
    FillFiles();
}

void Filedlg::FillFolders() {
    // Without a known volume the chain starts at the file-system root.
    const QString root = volume_ >= 0 ? volumes_[size_t(volume_)].root : QStringLiteral("/");
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QSignalBlocker block(Dir1);
    Dir1->clear();
    QTreeWidgetItem* parent = nullptr;
    for (const QString& path : folderChain(root, folder_)) {
        // The top row shows its full path, since "/" has no last part to show. For "/home/ann" the
        // rows read "/", "home" and "ann", each nested in the one before.
        const QString name = parent ? QFileInfo(path).fileName() : path;
        auto* item =
            parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(Dir1, {name});
        item->setIcon(0, open);
        item->setData(0, Qt::UserRole, path);
        item->setExpanded(true);
        parent = item;
    }
    // The chain holds at least the root, so parent is not null here and stands for the last folder
    // in it.
    Dir1->setCurrentItem(parent);
    for (const QString& name : subFolders(folder_)) {
        auto* item = new QTreeWidgetItem(parent, {name});
        item->setIcon(0, closed);
        // The full path is stored beside the short name, because opening a folder uses the stored
        // path and not the text shown.
        item->setData(0, Qt::UserRole, fileReply(folder_, name));
    }
    parent->setExpanded(true);
}

void Filedlg::FillFiles() {
    filling_ = true;
    File1->clear();
    File1->addItems(matchingFiles(folder_, pattern_));
    // No file is current after a refill, so a file counts as chosen only once the user moves to
    // it.
    File1->setCurrentRow(-1);
    filling_ = false;
}

bool Filedlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the folder list opens the folder; it must not also press the default button.
    if (watched == Dir1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The folder can open directly here, without queuing, because the key has not yet
            // reached the tree and no item signal is under way.
            if (const QTreeWidgetItem* item = Dir1->currentItem())
                FolderChosen(item->data(0, Qt::UserRole).toString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString showFiledlg(QWidget* parent, Ui& ui, const QString& filters, const QString& folder,
                    const QString& title) {
    Filedlg dialog(parent, ui);
    if (!dialog.Load(filters, folder, title)) return {};
    // The result code is not needed: a cancelled dialog has cleared its reply, so the reply alone
    // tells the two endings apart.
    dialog.exec();
    return dialog.Reply();
}

}  // namespace vt
