#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <array>
#include <climits>

namespace vt {

namespace {

// Where the running executable lies, symbolic links resolved; empty when unknown.
QByteArray executableFolder() {
    std::array<char, PATH_MAX> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    QByteArray path(buf.data(), qsizetype(n));
    return path.left(path.lastIndexOf('/'));
}

}  // namespace

void* loadModule(const char* name, QString* error) {
    const QByteArray folder = executableFolder();
    // The installed folder first (from the executable's folder to the library folder),
    // then the build tree's.
    const QByteArray candidates[] = {
        folder + "/" VANTROPE_MODULES_INSTALLED "/" + name + ".so",
        folder + "/" VANTROPE_MODULES_BUILT "/" + name + ".so",
    };
    QString why;
    for (const QByteArray& file : candidates) {
        if (::access(file.constData(), F_OK) != 0) continue;
        // RTLD_NOW: a part that does not fit this executable fails here, not in mid-run.
        if (void* handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL)) return handle;
        why = QString::fromLocal8Bit(::dlerror());
        break;
    }
    if (error)
        *error = why.isEmpty()
                     ? QStringLiteral(
                           "the program's part %1 is not installed (looked "
                           "in %2)")
                           .arg(QString::fromLatin1(name), QString::fromLocal8Bit(candidates[0]))
                     : why;
    return nullptr;
}

QString programFolder() {
    return QString::fromLocal8Bit(executableFolder());
}

void* moduleSymbol(const char* name, const char* symbol, QString* error) {
    void* handle = loadModule(name, error);
    if (!handle) return nullptr;
    void* address = ::dlsym(handle, symbol);
    if (!address && error) *error = QString::fromLocal8Bit(::dlerror());
    return address;
}

}  // namespace vt
