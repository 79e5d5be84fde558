#include "app/filedlg_logic.h"

#include "platform/text.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace vt {

namespace {

QString Trim_Trailing_Spaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    return text.left(end);
}

// "*" and "?" wildcards over the whole name, letter case ignored.
bool Wildcard_Matches(QStringView pattern, QStringView name) {
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    auto same = [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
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
    return p == pattern.size();
}

bool Inside(const QString& root, const QString& folder) {
    if (root == QLatin1String("/")) return folder.startsWith(u'/');
    return folder == root || folder.startsWith(root + u'/');
}

}  // namespace

File_Request Parse_File_Request(const QString& request) {
    File_Request r;
    const qsizetype tab = request.indexOf(u'\t');
    if (tab < 0) {
        r.filters = request;
        return r;
    }
    r.filters = request.left(tab);
    const QString rest = Trim_Spaces(request.mid(tab + 1));
    const qsizetype second = rest.indexOf(u'\t');
    if (second < 0) {
        r.folder = rest;
        return r;
    }
    // Spaces before the second tab would otherwise stay on the folder and make it
    // unreadable; they are trimmed as the other parts are.
    r.folder = Trim_Spaces(rest.left(second));
    r.title = Trim_Spaces(rest.mid(second + 1));
    return r;
}

File_Request Make_File_Request(const QString& filters, const QString& folder,
                               const QString& title) {
    return Parse_File_Request(filters + u'\t' + folder + u'\t' + title);
}

Filter_Combo Filter_Combo_Items(const QString& filterList) {
    Filter_Combo combo;
    QString rest = filterList;
    for (;;) {
        const qsizetype bar = rest.indexOf(u'|');
        const QString description = bar < 0 ? rest : rest.left(bar);
        if (description.isEmpty()) break;
        if (combo.text.isEmpty()) combo.text = description;
        combo.items << description;
        if (bar < 0) break;
        rest = Trim_Trailing_Spaces(rest.mid(bar + 1));
    }
    if (combo.text.isEmpty()) combo.text = kAllFiles;
    combo.items << kAllFiles;
    return combo;
}

QString Pattern_Of(const QString& description) {
    const qsizetype open = description.indexOf(u'(');
    const qsizetype close = description.indexOf(u')');
    // A ")" before the "(" encloses nothing.
    if (open < 0 || close < 0 || close - open < 2) return {};
    return description.mid(open + 1, close - open - 1);
}

bool Pattern_Matches(const QString& pattern, const QString& fileName) {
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
        if (Wildcard_Matches(p, fileName)) return true;
        // As file lists always matched: "name.*" also finds a name with no extension.
        if (p.endsWith(QLatin1String(".*")) &&
            Wildcard_Matches(QStringView(p).chopped(2), fileName))
            return true;
    }
    return false;
}

QString File_Reply(const QString& folder, const QString& fileName) {
    return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
}

std::vector<Volume> Volume_List(std::vector<Volume> mounted) {
    for (Volume& v : mounted) v.root = Clean_Folder(v.root);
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

std::vector<Volume> Mounted_Volumes() {
    std::vector<Volume> mounted;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid()) mounted.push_back({s.rootPath(), s.name()});
    return Volume_List(std::move(mounted));
}

QString Volume_Text(const Volume& volume) {
    return volume.label.isEmpty() ? volume.root
                                  : volume.root + QStringLiteral(" [") + volume.label + u']';
}

int Volume_Of(const std::vector<Volume>& volumes, const QString& folder) {
    const QString f = Clean_Folder(folder);
    int best = -1;
    for (size_t i = 0; i < volumes.size(); ++i) {
        if (!Inside(volumes[i].root, f)) continue;
        if (best < 0 || volumes[i].root.size() > volumes[size_t(best)].root.size()) best = int(i);
    }
    return best;
}

QStringList Folder_Chain(const QString& volumeRoot, const QString& folder) {
    const QString root = Clean_Folder(volumeRoot);
    const QString f = Clean_Folder(folder);
    QStringList chain{root};
    if (!Inside(root, f) || f == root) return chain;
    const QString below = f.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    QString path = root;
    for (const QString& part : below.split(u'/', Qt::SkipEmptyParts)) {
        path = File_Reply(path, part);
        chain << path;
    }
    return chain;
}

Start_Folder Resolve_Start_Folder(const QString& folder, const std::vector<Volume>& volumes,
                                  const QString& home,
                                  const std::function<bool(const QString&)>& readable) {
    Start_Folder start;
    start.folder = Clean_Folder(folder);
    start.volume = Volume_Of(volumes, start.folder);
    auto volumeReadable = [&] {
        return start.volume >= 0 && readable(volumes[size_t(start.volume)].root);
    };
    if (!volumeReadable()) {
        // A folder on no volume (a relative path, one written for another system) opens
        // the user's own folder instead.
        start.folder = Clean_Folder(home);
        start.volume = Volume_Of(volumes, start.folder);
        if (!volumeReadable()) {
            start.unreadable = start.folder;
            return start;
        }
    }
    if (!readable(start.folder)) {
        start.folder = QStringLiteral("/");
        start.volume = Volume_Of(volumes, start.folder);
        if (!volumeReadable()) {
            start.unreadable = start.folder;
            return start;
        }
    }
    start.ok = true;
    return start;
}

bool Enter_Volume(Ui& ui, const QString& root,
                  const std::function<bool(const QString&)>& readable) {
    while (!readable(root)) {
        if (ui.Message(QStringLiteral("Drive Not Ready Or Invalid Drive"), Buttons::RetryCancel,
                       Icon::Critical) != Answer::Retry)
            return false;
    }
    return true;
}

bool Folder_Readable(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QDir dir(folder);
    return dir.exists() && dir.isReadable();
}

QString Clean_Folder(const QString& folder) {
    if (folder.isEmpty()) return {};
    return QDir::cleanPath(folder);
}

QStringList Matching_Files(const QString& folder, const QString& pattern) {
    const QStringList all = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList shown;
    for (const QString& name : all)
        if (Pattern_Matches(pattern, name)) shown << name;
    return shown;
}

QStringList Sub_Folders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

}  // namespace vt
