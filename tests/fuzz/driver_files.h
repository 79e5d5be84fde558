#pragma once

// What every fuzz driver does with its files and its command line.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace vt::fuzz {

// A file's bytes; a file the driver cannot read ends it with exit status 2.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

// The value after `name` on the command line, else `fallback`.
inline QString argument(const QStringList& args, const char* name, const QString& fallback = {}) {
    const int at = static_cast<int>(args.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

}  // namespace vt::fuzz
