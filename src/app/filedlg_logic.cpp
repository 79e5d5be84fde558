/*
 * Works out what a file dialog offers and returns: it splits the caller's request, fills the
 * filter list, picks the starting volume and folder, lists the entries and joins the reply path.
 * Folders are compared as plain text, so they pass through cleanFolder first. The starting folder
 * is resolved through a volume list and a `readable` callback, which keeps that decision apart
 * from the disk; mountedVolumes, folderReadable, matchingFiles and subFolders are the functions
 * that query the file system.
 */
#include "app/filedlg_logic.h"

#include "platform/text.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace vt {

namespace {

QString trimTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    return text.left(end);
}

// "*" and "?" wildcards over the whole name, letter case ignored.
bool wildcardMatches(QStringView pattern, QStringView name) {
    // starP is the last "*" met and starN the place in the name where the text after it is being
    // tried. On a mismatch the star swallows one more character and matching resumes behind it.
    // With "*.t" and "a.b.t", the first dot matches but "b" is not "t", so the search moves on to
    // the second dot.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    auto same = [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
        // A "*" in the pattern is kept out of the plain comparison; otherwise a name containing a
        // star would use it up as an ordinary character.
        if (p < pattern.size() &&
            (pattern[p] == u'?' || (pattern[p] != u'*' && same(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Stars left at the end match nothing at all; any other leftover means the name was too short.
    return p == pattern.size();
}

// The added slash keeps "/mnt/usb2" from counting as inside "/mnt/usb". The root folder is handled
// apart because it already ends in one.
bool Inside(const QString& root, const QString& folder) {
    if (root == QLatin1String("/")) return folder.startsWith(u'/');
    return folder == root || folder.startsWith(root + u'/');
}

}  // namespace

// The parts are filters, folder and title, separated by tabs; missing ones stay empty. The filters
// are kept untrimmed, and further tabs stay in the title.
FileRequest parseFileRequest(const QString& request) {
    FileRequest r;
    const qsizetype tab = request.indexOf(u'\t');
    if (tab < 0) {
        r.filters = request;
        return r;
    }
    r.filters = request.left(tab);
    const QString rest = trimSpaces(request.mid(tab + 1));
    const qsizetype second = rest.indexOf(u'\t');
    if (second < 0) {
        r.folder = rest;
        return r;
    }
    // Spaces before the second tab would otherwise stay on the folder and make it
    // unreadable; they are trimmed as the other parts are.
    r.folder = trimSpaces(rest.left(second));
    r.title = trimSpaces(rest.mid(second + 1));
    return r;
}

// Joining and parsing again gives the parts the same trimming as a request in text form. A tab
// inside `filters` would shift the parts after it.
FileRequest makeFileRequest(const QString& filters, const QString& folder, const QString& title) {
    return parseFileRequest(filters + u'\t' + folder + u'\t' + title);
}

// "Text (*.txt)|Log (*.log)" gives those two items and then kAllFiles, with the first as the
// combo's text. An empty description ends the list, so anything after "||" is dropped.
FilterCombo filterComboItems(const QString& filterList) {
    FilterCombo combo;
    QString rest = filterList;
    for (;;) {
        const qsizetype bar = rest.indexOf(u'|');
        const QString description = bar < 0 ? rest : rest.left(bar);
        if (description.isEmpty()) break;
        if (combo.text.isEmpty()) combo.text = description;
        combo.items << description;
        if (bar < 0) break;
        rest = trimTrailingSpaces(rest.mid(bar + 1));
    }
    if (combo.text.isEmpty()) combo.text = kAllFiles;
    combo.items << kAllFiles;
    return combo;
}

// Takes what lies between the first "(" and the first ")". For "Text (*.txt)" these are at 5 and
// 11, so five characters from 6 on give "*.txt"; "()" gives an empty pattern.
QString patternOf(const QString& description) {
    const qsizetype open = description.indexOf(u'(');
    const qsizetype close = description.indexOf(u')');
    // A ")" before the "(" encloses nothing.
    if (open < 0 || close < 0 || close - open < 2) return {};
    return description.mid(open + 1, close - open - 1);
}

// One matching part among those separated by ";" is enough. An empty pattern matches no file,
// while "*.*" finds every name, since its ending may be dropped.
bool patternMatches(const QString& pattern, const QString& fileName) {
    const QStringList parts = pattern.split(u';');
    for (const QString& part : parts) {
        const QString p = part.trimmed();
        if (p.isEmpty()) continue;
        // A name without wildcards is a file the caller opens by that very name; one that
        // differs in letter case is another file here.
        if (!p.contains(u'*') && !p.contains(u'?')) {
            if (p == fileName) return true;
            continue;
        }
        if (wildcardMatches(p, fileName)) return true;
        // As file lists always matched: "name.*" also finds a name with no extension.
        if (p.endsWith(QLatin1String(".*")) && wildcardMatches(QStringView(p).chopped(2), fileName))
            return true;
    }
    return false;
}

QString fileReply(const QString& folder, const QString& fileName) {
    return folder.endsWith(u'/') ? QString(folder + fileName) : QString(folder + u'/' + fileName);
}

// Roots are cleaned first so that "/mnt/" and "/mnt" count as one volume. "/" is always present
// and first, even when nothing is mounted. Duplicates merge into one entry that keeps the first
// label that is not empty; the stable sort preserves the mount order that decides which one that
// is.
std::vector<Volume> volumeList(std::vector<Volume> mounted) {
    for (Volume& v : mounted) v.root = cleanFolder(v.root);
    std::erase_if(mounted, [](const Volume& v) { return !v.root.startsWith(u'/'); });
    std::stable_sort(mounted.begin(), mounted.end(),
                     [](const Volume& a, const Volume& b) { return a.root < b.root; });
    std::vector<Volume> list;
    list.push_back({QStringLiteral("/"), {}});
    for (const Volume& v : mounted) {
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Volume& x) { return x.root == v.root; });
        if (same == list.end())
            list.push_back(v);
        else if (same->label.isEmpty())
            same->label = v.label;
    }
    return list;
}

std::vector<Volume> mountedVolumes() {
    std::vector<Volume> mounted;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid()) mounted.push_back({s.rootPath(), s.name()});
    return volumeList(std::move(mounted));
}

QString volumeText(const Volume& volume) {
    return volume.label.isEmpty() ? volume.root
                                  : volume.root + QStringLiteral(" [") + volume.label + u']';
}

// The longest root containing the folder wins: "/mnt/usb/a" belongs to "/mnt/usb" rather than "/".
// The result is -1 when no root contains it, as for a relative path.
int volumeOf(const std::vector<Volume>& volumes, const QString& folder) {
    const QString f = cleanFolder(folder);
    int best = -1;
    for (size_t i = 0; i < volumes.size(); ++i) {
        if (!Inside(volumes[i].root, f)) continue;
        if (best < 0 || volumes[i].root.size() > volumes[size_t(best)].root.size()) best = int(i);
    }
    return best;
}

// Lists each step from the volume down: "/mnt/usb" and "/mnt/usb/a/b" give "/mnt/usb",
// "/mnt/usb/a" and "/mnt/usb/a/b". A folder outside the volume gives the root alone.
QStringList folderChain(const QString& volumeRoot, const QString& folder) {
    const QString root = cleanFolder(volumeRoot);
    const QString f = cleanFolder(folder);
    QStringList chain{root};
    if (!Inside(root, f) || f == root) return chain;
    // The slash after the root is cut as well; for "/" the root is that slash, so one character
    // goes.
    const QString below = f.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    QString path = root;
    for (const QString& part : below.split(u'/', Qt::SkipEmptyParts)) {
        path = fileReply(path, part);
        chain << path;
    }
    return chain;
}

StartFolder resolveStartFolder(const QString& folder, const std::vector<Volume>& volumes,
                               const QString& home,
                               const std::function<bool(const QString&)>& readable) {
    StartFolder start;
    start.folder = cleanFolder(folder);
    start.volume = volumeOf(volumes, start.folder);
    // Captures `start` by reference, so each call tests the volume chosen last.
    auto volumeReadable = [&] {
        return start.volume >= 0 && readable(volumes[size_t(start.volume)].root);
    };
    if (!volumeReadable()) {
        // A folder on no volume (a relative path, one written for another system) opens
        // the user's own folder instead.
        start.folder = cleanFolder(home);
        start.volume = volumeOf(volumes, start.folder);
        if (!volumeReadable()) {
            start.unreadable = start.folder;
            return start;
        }
    }
    // This also covers the user's own folder chosen above: its volume may be readable while the
    // folder is not. "/" is the last resort, and if it fails too, `ok` stays unset and
    // `unreadable` names it.
    if (!readable(start.folder)) {
        start.folder = QStringLiteral("/");
        start.volume = volumeOf(volumes, start.folder);
        if (!volumeReadable()) {
            start.unreadable = start.folder;
            return start;
        }
    }
    start.ok = true;
    return start;
}

// Asks again until the root can be read; an answer other than Retry gives up.
bool enterVolume(Ui& ui, const QString& root, const std::function<bool(const QString&)>& readable) {
    while (!readable(root)) {
        if (ui.Message(QStringLiteral("Drive Not Ready Or Invalid Drive"), Buttons::RetryCancel,
                       Icon::Critical) != Answer::Retry)
            return false;
    }
    return true;
}

bool folderReadable(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QDir dir(folder);
    return dir.exists() && dir.isReadable();
}

// Removes trailing and doubled slashes and resolves "..", which the text comparisons in Inside and
// volumeList depend on. Symbolic links are not followed.
QString cleanFolder(const QString& folder) {
    if (folder.isEmpty()) return {};
    return QDir::cleanPath(folder);
}

// Filtering keeps the order of the listing, by name with letter case ignored. Hidden files are
// left out, as QDir::Hidden is not asked for.
QStringList matchingFiles(const QString& folder, const QString& pattern) {
    const QStringList all = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList shown;
    for (const QString& name : all)
        if (patternMatches(pattern, name)) shown << name;
    return shown;
}

QStringList subFolders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

}  // namespace vt
