#include "app/help_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/module.h"

namespace vt {

QString installedHelpFile() {
    return installedHelpFile(programFolder());
}

QString installedHelpFile(const QString& programFolder) {
    const QString beside = programFolder + u'/' + kHelpFileName;
    if (QFile::exists(beside)) return beside;
    const QString shared =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/vantrope/") + kHelpFileName);
    return QFile::exists(shared) ? shared : beside;
}

bool copyHelpFile(const QString& folder) {
    return copyHelpFile(installedHelpFile(), folder);
}

bool copyHelpFile(const QString& source, const QString& folder) {
    QFile in(source);
    if (folder.isEmpty() || !in.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = in.readAll();
    in.close();
    const QString target = QDir(folder).filePath(kHelpFileName);
    {
        // Other stations may be reading the copy in the shared folder: leave an equal one
        // alone rather than rewrite it.
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return true;
    }
    // Written aside and renamed into place, so that no one ever opens half a document.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(content) != content.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::vector<int> helpMatches(const std::vector<HelpBlock>& blocks, const QString& text) {
    std::vector<int> headings, paragraphs;
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) return headings;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].text.contains(wanted, Qt::CaseInsensitive)) continue;
        (blocks[i].headingLevel > 0 ? headings : paragraphs).push_back(int(i));
    }
    headings.insert(headings.end(), paragraphs.begin(), paragraphs.end());
    return headings;
}

}  // namespace vt
