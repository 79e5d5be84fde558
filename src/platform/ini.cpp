#include "platform/ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>

namespace vt {

namespace {

// The file's bytes, or a null array when it cannot be read; `exists` tells a missing file
// from one that cannot be opened. Plain system calls: the settings are read at every
// command's start, and QFile asks for the file's status three times before reading.
QByteArray readBytes(const QString& file, bool* exists) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *exists = errno != ENOENT && errno != ENOTDIR;
        return {};
    }
    *exists = true;
    QByteArray bytes("");
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes = QByteArray();
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return bytes;
}

QStringList splitLines(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// The lines of the file. Start-up reads a dozen keys one after another from one small
// file: the lines are split again only when the file's bytes changed since the last read.
QStringList readLines(const QString& file, bool* ok = nullptr, QByteArray* raw = nullptr) {
    struct Last {
        QString file;
        QByteArray bytes;
        QStringList lines;
    };
    thread_local Last last;
    bool exists = false;
    const QByteArray bytes = readBytes(file, &exists);
    if (raw) *raw = bytes;
    if (bytes.isNull()) {
        if (ok) *ok = !exists;
        return {};
    }
    if (ok) *ok = true;
    if (last.file != file || last.bytes != bytes) last = {file, bytes, splitLines(bytes)};
    return last.lines;
}

bool isSection(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) return false;
    const int close = int(t.indexOf(u']'));
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Index of the key's line inside the section, or -1; `sectionEnd` is where a new key goes.
int findKey(const QStringList& lines, const QString& section, const QString& key, int* sectionStart,
            int* sectionEnd) {
    *sectionStart = -1;
    *sectionEnd = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            // The next header ends the search, so if a section name occurs twice only the first is
            // used.
            if (inSection) return -1;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) *sectionStart = i, *sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        // Blank lines do not move the insertion point: with "[A]", "x=1", "", "[B]" it stays at 2,
        // so a new key lands right after x=1 and the gap before [B] remains.
        if (!lines[i].trimmed().isEmpty()) *sectionEnd = i + 1;
        const int eq = int(lines[i].indexOf(u'='));
        if (eq < 0) continue;
        if (lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

}  // namespace

QString settingsFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/Vantrope.ini");
}

bool isPathKey(const QString& key) {
    for (const char* name : {"NetworkPath32", "HomePath32"})
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString Read_Ini(const QString& section, const QString& key, const QString& file) {
    const QStringList lines = readLines(file);
    int start = 0, end = 0;
    const int i = findKey(lines, section, key, &start, &end);
    // A missing file, section or key gives an empty string, just as a key with nothing after its
    // '=' does.
    if (i < 0) return {};
    QString value = lines[i].mid(lines[i].indexOf(u'=') + 1).trimmed();
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    // The program's read buffer held 49 characters; the keys that hold a folder are read
    // whole, as paths of 50 to 200 characters are ordinary.
    return isPathKey(key) ? value : value.left(49);
}

bool Write_Ini(const QString& section, const QString& key, const QString& value,
               const QString& file) {
    bool ok = false;
    QByteArray before;
    QStringList lines = readLines(file, &ok, &before);
    if (!ok) return false;
    int start = 0, end = 0;
    const int i = findKey(lines, section, key, &start, &end);
    const QString line = key + u'=' + value;
    if (i >= 0) {
        lines[i] = line;
    } else if (start >= 0) {
        lines.insert(end, line);
    } else {
        lines << u'[' + section + u']' << line;
    }
    const QByteArray after = (lines.join(u'\n') + u'\n').toUtf8();
    // Start-up writes some keys back as they stand ("Search Display" is written whenever
    // it reads 0): a file that would not change is left alone, which spares every command
    // a flush to the disk.
    if (!before.isNull() && after == before) return true;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(after);
    return out.commit();
}

}  // namespace vt
