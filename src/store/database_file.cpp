#include "store/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "store/station.h"

namespace vt {

namespace {

// SQLite's journals sit beside the file under its name and these endings.
constexpr const char* kOwnFiles[] = {"", "-journal", "-wal", "-shm"};

// The database file of a folder location; empty for a server database.
QString databasePath(const Station& station) {
    const QString path = station.db ? station.db->Path() : station.DatabaseFile();
    if (path.isEmpty() || Location(path).IsServer()) return {};
    return path;
}

// A path with its links, "." and ".." resolved as far as the file system has them; a file
// that does not exist yet keeps its own name under its resolved folder.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString whole = info.canonicalFilePath();
    if (!whole.isEmpty()) return whole;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return QDir::cleanPath(info.absoluteFilePath());
    return folder + u'/' + info.fileName();
}

bool sameFileAsDatabase(const QString& database, const struct stat& st) {
    for (const char* suffix : kOwnFiles) {
        struct stat own {};
        if (::stat(QFile::encodeName(database + QLatin1String(suffix)).constData(), &own) == 0 &&
            own.st_dev == st.st_dev && own.st_ino == st.st_ino)
            return true;
    }
    return false;
}

}  // namespace

bool namesOpenDatabase(const Station& station, const QString& path) {
    const QString database = databasePath(station);
    if (database.isEmpty() || path.isEmpty()) return false;
    const QString base = resolved(database);
    const QString target = resolved(path);
    // By name first: a journal that comes and goes with each transaction may not be there.
    for (const char* suffix : kOwnFiles)
        if (target == base + QLatin1String(suffix)) return true;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           sameFileAsDatabase(database, st);
}

bool isOpenDatabase(const Station& station, int fd) {
    const QString database = databasePath(station);
    struct stat st {};
    return !database.isEmpty() && ::fstat(fd, &st) == 0 && sameFileAsDatabase(database, st);
}

OutputPath outputPath(const Station& station, const QString& path) {
    if (path.isEmpty() || namesOpenDatabase(station, path)) return OutputPath::Unusable;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        // A folder, a device or a pipe is no output file; opening a pipe would wait for
        // a reader that never comes.
        if (!S_ISREG(st.st_mode)) return OutputPath::Unusable;
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return OutputPath::Unusable;
        struct stat opened {};
        const bool plain =
            ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && !isOpenDatabase(station, fd);
        ::close(fd);
        return plain ? OutputPath::Existing : OutputPath::Unusable;
    }
    if (errno != ENOENT) return OutputPath::Unusable;
    if (::lstat(name.constData(), &st) == 0) return OutputPath::Unusable;  // a link to nowhere
    return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? OutputPath::New
                                                             : OutputPath::NoFolder;
}

}  // namespace vt
