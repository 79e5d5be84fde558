/*
 * Lets the user pick a file by drive, folder, pattern or typed name, and returns the full path as
 * a string. showFiledlg() builds the dialog, calls Load() to fill it, and runs it only if that
 * succeeds. The state is the current volume, folder and pattern: a change of volume or folder
 * passes through OpenFolder(), which rebuilds the folder tree and the file list, while a change of
 * pattern rebuilds the file list alone. Ok() stores the answer and reject() clears it, so an empty
 * string means that nothing was chosen.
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

// Hands back the same pointer with its own type, so a control can be created, named and assigned
// in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void makeBold(QWidget* widget) {
    QFont f = widget->font();
    f.setBold(true);
    widget->setFont(f);
}

}  // namespace

// CustomizeWindowHint switches off the default title bar set, leaving the hints listed here: a
// title and a close button. The dialog is not ready to run after construction; Load() fills the
// lists and sets the size.
Filedlg::Filedlg(QWidget* parent, Ui& ui)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(ui) {
    setObjectName(QStringLiteral("Filedlg"));
    setModal(true);

    fileNameCaption = Named(new QLabel(QStringLiteral("File &Name:"), this), "Label2");
    fileNameEdit = Named(new QLineEdit(this), "Text1");
    fileList = Named(new QListWidget(this), "File1");
    foldersCaption = Named(new QLabel(QStringLiteral("&Directories:"), this), "Label3");
    folderTree = Named(new QTreeWidget(this), "Dir1");
    driveCombo = Named(new QComboBox(this), "Drive1");
    typeCaption = Named(new QLabel(QStringLiteral("List Files Of &Type:"), this), "Label1");
    typeCombo = Named(new QComboBox(this), "Combo1");
    okButton = Named(new QPushButton(QStringLiteral("&Ok"), this), "Command1");
    cancelButton = Named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");

    for (QWidget* w :
         std::initializer_list<QWidget*>{fileNameCaption, fileNameEdit, fileList, foldersCaption,
                                         typeCaption, typeCombo, okButton, cancelButton})
        makeBold(w);
    // A label's mnemonic moves the focus to its buddy, so Alt+N reaches the name box.
    fileNameCaption->setBuddy(fileNameEdit);
    foldersCaption->setBuddy(folderTree);
    typeCaption->setBuddy(typeCombo);

    // The type box takes typed text too: a pattern typed between brackets applies at once.
    typeCombo->setEditable(true);
    // Without this, Enter in the editable box would add the typed pattern to its list.
    typeCombo->setInsertPolicy(QComboBox::NoInsert);
    folderTree->setHeaderHidden(true);
    folderTree->setRootIsDecorated(false);
    // The chain from the root down always shows whole; folders open by activation.
    folderTree->setItemsExpandable(false);
    folderTree->setExpandsOnDoubleClick(false);
    folderTree->setIndentation(12);
    folderTree->installEventFilter(this);
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    okButton->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(fileNameCaption, 0, 0);
    grid->addWidget(fileNameEdit, 1, 0);
    grid->addWidget(fileList, 2, 0);
    grid->addWidget(typeCaption, 3, 0);
    grid->addWidget(typeCombo, 4, 0);
    grid->addWidget(foldersCaption, 0, 1);
    grid->addWidget(folderTree, 1, 1, 2, 1);
    grid->addWidget(driveCombo, 4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    grid->setColumnMinimumWidth(0, 190);
    grid->setColumnMinimumWidth(1, 190);
    grid->setRowMinimumHeight(2, 160);
    setLayout(grid);
    setTabOrder(fileNameEdit, fileList);
    setTabOrder(fileList, typeCombo);
    setTabOrder(typeCombo, folderTree);
    setTabOrder(folderTree, driveCombo);
    setTabOrder(driveCombo, okButton);
    setTabOrder(okButton, cancelButton);

    connect(okButton, &QPushButton::clicked, this, &Filedlg::Ok);
    connect(cancelButton, &QPushButton::clicked, this, &Filedlg::reject);
    // This signal comes both from picking an entry and from each edit of the text, so Load() has
    // to block it while it fills the box.
    connect(typeCombo, &QComboBox::currentTextChanged, this, &Filedlg::ComboChanged);
    connect(driveCombo, &QComboBox::activated, this, &Filedlg::DriveChosen);
    // The list is rebuilt when a folder opens, so the opening waits until the item's own
    // signal has finished with it.
    connect(folderTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The path is copied out here because FillFolders() deletes the tree's items; a queued
        // call holding the item pointer could find it gone.
        const QString folder = item ? item->data(0, Qt::UserRole).toString() : QString();
        QMetaObject::invokeMethod(
            this, [this, folder] { FolderChosen(folder); }, Qt::QueuedConnection);
    });
    // Both signals are needed: moving with the arrow keys gives no click, and clicking the row
    // that is already current gives no change.
    connect(fileList, &QListWidget::itemClicked, this, &Filedlg::FileChosen);
    connect(fileList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // While FillFiles() rebuilds the list, a change of the current row is not a choice by the
        // user and must not overwrite the typed name.
        if (!filling_) FileChosen(item);
    });
    connect(fileList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        FileChosen(item);
        Ok();
    });
}

// Fills the dialog for one request and returns false, after a message, if the start folder cannot
// be read; the dialog must then not be run. The volumes come first, since the start folder is
// resolved against them.
bool Filedlg::Load(const QString& filters, const QString& folder, const QString& title) {
    ui_.SetBusy(true);
    const FileRequest request = makeFileRequest(filters, folder, title);

    volumes_ = mountedVolumes();
    {
        const QSignalBlocker block(driveCombo);
        driveCombo->clear();
        for (const Volume& v : volumes_) driveCombo->addItem(volumeText(v), v.root);
    }
    const StartFolder start =
        resolveStartFolder(request.folder, volumes_, QDir::homePath(), folderReadable);
    if (!start.ok) {
        ui_.SetBusy(false);
        ui_.Message(QStringLiteral("Unable To Read Directory: ") + start.unreadable, Buttons::Ok,
                    Icon::Critical);
        return false;
    }
    // The volume is set before the folder because FillFolders() takes the root of its chain from
    // volume_.
    ShowVolume(start.volume);
    OpenFolder(start.folder);

    setWindowTitle(request.title);

    const FilterCombo combo = filterComboItems(request.filters);
    {
        // Clearing and filling the box would otherwise run ComboChanged() on passing texts,
        // relisting the folder for each. It is called once below with the final text instead.
        const QSignalBlocker block(typeCombo);
        typeCombo->clear();
        typeCombo->addItems(combo.items);
        // If the text is not among the items, indexOf gives -1 and no entry is current; the edit
        // text set next still shows it.
        typeCombo->setCurrentIndex(int(combo.items.indexOf(combo.text)));
        typeCombo->setEditText(combo.text);
    }
    ComboChanged(combo.text);

    adjustSize();
    setFixedSize(sizeHint());
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Subtracting the two centres gives the top left corner. On a 1920 by 1080 area at 0,0 the
    // centre is 959,539; a 600 by 400 dialog has its own at 299,199, so it moves to 660,340.
    if (screen) move(screen->availableGeometry().center() - rect().center());
    ui_.SetBusy(false);
    return true;
}

// Cancel, Escape and the close button all end here, so leaving the dialog by these ways gives an
// empty reply.
void Filedlg::reject() {
    reply_.clear();
    QDialog::reject();
}

void Filedlg::Ok() {
    // The typed name is combined with the folder on show; whether such a file exists is not
    // checked here.
    reply_ = fileReply(folder_, fileNameEdit->text());
    accept();
}

void Filedlg::ComboChanged(const QString& text) {
    const QString pattern = patternOf(text);
    // A text that yields no pattern, perhaps because it is still being typed, leaves the last
    // pattern and the list in force.
    if (pattern.isEmpty()) return;
    pattern_ = pattern;
    FillFiles();
}

void Filedlg::DriveChosen(int index) {
    // Picking the volume already on show does nothing, so the user keeps the folder reached on it
    // instead of going back to the root.
    if (index < 0 || index >= int(volumes_.size()) || index == volume_) return;
    const QString root = volumes_[size_t(index)].root;
    // A volume that cannot be entered ends the whole dialog with an empty reply, whereas an
    // unreadable folder in FolderChosen() just beeps and leaves the view as it was.
    if (!enterVolume(ui_, root, folderReadable)) {
        reject();
        return;
    }
    ShowVolume(index);
    OpenFolder(root);
}

void Filedlg::FolderChosen(const QString& folder) {
    if (folder.isEmpty()) return;
    if (!folderReadable(folder)) {
        ui_.Beep();
        return;
    }
    OpenFolder(folder);
}

void Filedlg::FileChosen(QListWidgetItem* item) {
    // The item is null when the list loses its current row; the name in the box then stays.
    if (item) fileNameEdit->setText(item->text());
}

void Filedlg::ShowVolume(int index) {
    volume_ = index;
    const QSignalBlocker block(driveCombo);
    driveCombo->setCurrentIndex(index);
}

void Filedlg::OpenFolder(const QString& folder) {
    // Both fills read folder_, so it has to be set first.
    folder_ = cleanFolder(folder);
    FillFolders();
    FillFiles();
}

// Shows the path from the volume's root to the current folder as nested open folders, with the
// subfolders as closed ones under the last.
void Filedlg::FillFolders() {
    const QString root = volume_ >= 0 ? volumes_[size_t(volume_)].root : QStringLiteral("/");
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QSignalBlocker block(folderTree);
    folderTree->clear();
    QTreeWidgetItem* parent = nullptr;
    for (const QString& path : folderChain(root, folder_)) {
        // The root is shown by its whole path, as a path such as / has no file name part; below it
        // /srv/data appears as data.
        const QString name = parent ? QFileInfo(path).fileName() : path;
        auto* item =
            parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(folderTree, {name});
        item->setIcon(0, open);
        // The full path travels with the item, since the visible name alone does not say where the
        // folder lies. Activation and the Enter key both read it from this role.
        item->setData(0, Qt::UserRole, path);
        item->setExpanded(true);
        parent = item;
    }
    // The last link of the chain, the current folder, is now in parent. It is used without a null
    // check below, so the chain must hold at least one path.
    folderTree->setCurrentItem(parent);
    for (const QString& name : subFolders(folder_)) {
        auto* item = new QTreeWidgetItem(parent, {name});
        item->setIcon(0, closed);
        item->setData(0, Qt::UserRole, fileReply(folder_, name));
    }
    parent->setExpanded(true);
}

void Filedlg::FillFiles() {
    filling_ = true;
    fileList->clear();
    fileList->addItems(matchingFiles(folder_, pattern_));
    // Starts with no current row, so a name reaches the box only once the user picks one.
    fileList->setCurrentRow(-1);
    filling_ = false;
}

bool Filedlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the folder list opens the folder; it must not also press the default button.
    if (watched == folderTree && event->type() == QEvent::KeyPress) {
        // The folder can be opened directly here, without queuing: the tree has not started on the
        // key, and returning true keeps it from seeing it, so the folder is not opened a second
        // time by activation.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (const QTreeWidgetItem* item = folderTree->currentItem())
                FolderChosen(item->data(0, Qt::UserRole).toString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The result of exec() is not needed, because the reply is empty unless Ok() has set it.
QString showFiledlg(QWidget* parent, Ui& ui, const QString& filters, const QString& folder,
                    const QString& title) {
    Filedlg dialog(parent, ui);
    if (!dialog.Load(filters, folder, title)) return {};
    dialog.exec();
    return dialog.Reply();
}

}  // namespace vt
