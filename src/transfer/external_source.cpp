/*
 * Opens a database file with the reader its format name selects: dBASE and FoxPro go straight to
 * the DBF reader, while Access and Paradox go through a registered function table, for which a
 * module is loaded on first need.
 */
#include "transfer/external_source.h"

#include <atomic>

#include "platform/module.h"
#include "transfer/encoding.h"

namespace vt {

namespace {

std::atomic<const ForeignReaders*> gForeignReaders{nullptr};

const ForeignReaders* foreignReaders(QString* error) {
    // Success is judged by whether the table is now registered, not by what loadModule returns.
    // After a failure the pointer stays null, so the next call tries the load again.
    if (!gForeignReaders.load()) {
        QString why;
        loadModule("readers", &why);
        if (!gForeignReaders.load() && error) *error = why;
    }
    return gForeignReaders.load();
}

}  // namespace

void registerForeignReaders(const ForeignReaders& readers) {
    // The static copy outlives the caller's argument, and it is filled before the pointer to it is
    // published.
    static ForeignReaders registered;
    registered = readers;
    gForeignReaders.store(&registered);
}

std::unique_ptr<ExternalSource> openExternalSource(const QString& format, const QString& path,
                                                   QString* error,
                                                   std::shared_ptr<const TextEncoding> encoding) {
    const bool access = format == QLatin1String("Microsoft Access");
    if (access || format == QLatin1String("Paradox")) {
        const ForeignReaders* readers = foreignReaders(error);
        if (!readers) return nullptr;
        // Access takes no encoding, so the caller's choice has no effect there.
        return access ? readers->openAccess(path, error)
                      : readers->openParadox(path, error, std::move(encoding));
    }
    if (format == QLatin1String("dBASE III") || format == QLatin1String("dBASE IV") ||
        format == QLatin1String("FoxPro version 2.0") ||
        format == QLatin1String("FoxPro version 2.5"))
        return openDbfSource(path, error, std::move(encoding));
    if (error) *error = QStringLiteral("unknown database format ") + format;
    return nullptr;
}

}  // namespace vt
