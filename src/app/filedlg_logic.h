#pragma once

// The rules of the program's own file chooser (Filedlg), kept apart from its window so
// that they can be tried without one.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/ui.h"

namespace vt {

// What a caller asks the chooser for: the filter descriptions joined by "|", the folder to
// start in and the dialog's caption.
struct FileRequest {
    QString filters, folder, title;
};

// Takes apart a request written as filters, tab, folder, tab, title. The filter list is the
// text before the first tab, as it is; the folder and the title are trimmed of spaces.
FileRequest parseFileRequest(const QString& request);
// The same rules for a request whose three parts arrive separately.
FileRequest makeFileRequest(const QString& filters, const QString& folder, const QString& title);

// The description that is always offered last.
inline const QString kAllFiles = QStringLiteral("All Files(*.*)");

// The filter combo: the text it shows at first and its items, in order.
struct FilterCombo {
    QString text;
    QStringList items;
};
// Descriptions are taken one by one up to the next "|" until the list ends or a
// description is empty; the first becomes the combo's text ("All Files(*.*)" when there is
// none), and "All Files(*.*)" is always added as the last item.
FilterCombo filterComboItems(const QString& filterList);

// The file pattern a description carries between its first "(" and the first ")"; empty
// when there is none (the list then keeps the pattern it had).
QString patternOf(const QString& description);

// Whether a file name matches a pattern as the file list matches it: "*" and "?"
// wildcards, letter case ignored, several patterns separated by ";", and a final ".*"
// also matching a name without an extension ("*.*" is every file). A pattern without
// wildcards ("VANTROPE.MDB") matches that name exactly, letter case included.
bool patternMatches(const QString& pattern, const QString& fileName);

// The chooser's answer: the folder, a "/" when it does not already end in one, then the
// file-name box exactly as it stands.
QString fileReply(const QString& folder, const QString& fileName);

// One entry of the volume list: where it is mounted and its name, if it has one.
struct Volume {
    QString root;
    QString label;
    bool operator==(const Volume&) const = default;
};
// The volume list as shown: the file-system root first, then the other mount points in
// order, each once.
std::vector<Volume> volumeList(std::vector<Volume> mounted);
// The volumes mounted on this machine, from the operating system, as volumeList orders
// them.
std::vector<Volume> mountedVolumes();
// How a volume reads in the list: its root, then its name in brackets when it has one.
QString volumeText(const Volume& volume);
// The volume that holds a folder: the one whose root is the longest leading part of the
// folder's path. -1 when none does (a relative or foreign path, or no text).
int volumeOf(const std::vector<Volume>& volumes, const QString& folder);

// The folders shown in the folder list: from the volume's root down to `folder`, one per
// level ("/", "/home", "/home/ann"). Just the root when the folder is not inside it.
QStringList folderChain(const QString& volumeRoot, const QString& folder);

// Where the chooser opens.
struct StartFolder {
    bool ok = false;
    int volume = -1;     // index into the volume list
    QString folder;      // the folder to list
    QString unreadable;  // when !ok: the folder that could not be read
};
// A folder that no volume holds falls back to `home`; a folder that cannot be read falls
// back to the root "/". When the fallback itself cannot be read the chooser gives up and
// names that folder.
StartFolder resolveStartFolder(const QString& folder, const std::vector<Volume>& volumes,
                               const QString& home,
                               const std::function<bool(const QString&)>& readable);

// The user picked a volume: its root is tried, and while it cannot be read the user is
// asked "Drive Not Ready Or Invalid Drive" with Retry and Cancel. Returns false when the
// user cancelled (the chooser then closes with the empty reply).
bool enterVolume(Ui& ui, const QString& root, const std::function<bool(const QString&)>& readable);

// Whether a folder can be listed.
bool folderReadable(const QString& folder);

// A folder written the way the chooser shows it: separators as "/", no "." or ".." parts,
// and no final "/" except for the root.
QString cleanFolder(const QString& folder);

// The names of the plain files in a folder that match the pattern, in name order
// ignoring case; hidden files are left out.
QStringList matchingFiles(const QString& folder, const QString& pattern);
// The sub-folders of a folder, in name order ignoring case; hidden ones are left out.
QStringList subFolders(const QString& folder);

}  // namespace vt
