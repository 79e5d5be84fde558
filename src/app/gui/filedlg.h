#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <vector>

#include "app/filedlg_logic.h"
#include "platform/ui.h"

namespace vt {

// Filedlg: the program's own file chooser, used by every "&Browse..." button. It answers
// with the folder on show followed by the file-name box, or with the empty text when it is
// cancelled or closed.
class Filedlg : public QDialog {
    Q_OBJECT
  public:
    Filedlg(QWidget* parent, Ui& ui);

    // Fills the dialog for a request. False when no folder at all could be read: the
    // message has been shown and the dialog must not be opened.
    bool Load(const QString& filters, const QString& folder, const QString& title);
    // The answer once the dialog has closed.
    QString Reply() const { return reply_; }
    // The folder the file list shows and the pattern it applies.
    QString Folder() const { return folder_; }
    QString Pattern() const { return pattern_; }
    // Shows a folder in the folder and file lists.
    void OpenFolder(const QString& folder);

    // Each control carries its name on the form as its object name, given after it here.
    QLabel* fileNameCaption = nullptr;    // Label2 "File &Name:"
    QLineEdit* fileNameEdit = nullptr;    // Text1
    QListWidget* fileList = nullptr;      // File1: the files of the folder under the pattern
    QLabel* foldersCaption = nullptr;     // Label3 "&Directories:"
    QTreeWidget* folderTree = nullptr;    // Dir1: the folder's chain and its subfolders
    QComboBox* driveCombo = nullptr;      // Drive1: the mounted volumes
    QLabel* typeCaption = nullptr;        // Label1 "List Files Of &Type:"
    QComboBox* typeCombo = nullptr;       // Combo1: the file patterns
    QPushButton* okButton = nullptr;      // Command1 "&Ok"
    QPushButton* cancelButton = nullptr;  // Command2 "&Cancel"

  public Q_SLOTS:
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Ok();
    void ComboChanged(const QString& text);
    void DriveChosen(int index);
    void FolderChosen(const QString& folder);
    void FileChosen(QListWidgetItem* item);
    void ShowVolume(int index);
    void FillFolders();
    void FillFiles();

    Ui& ui_;
    std::vector<Volume> volumes_;
    int volume_ = -1;
    QString folder_;
    QString pattern_ = QStringLiteral("*.*");  // a file list starts with every file
    QString reply_;
    bool filling_ = false;
};

// The file chooser as the rest of the program asks for it: returns the chosen path, or the
// empty text when the user cancelled, closed the dialog or no folder could be read.
QString showFiledlg(QWidget* parent, Ui& ui, const QString& filters, const QString& folder,
                    const QString& title);

}  // namespace vt
