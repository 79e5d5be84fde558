#include "transfer/external_source.h"

#include "transfer/encoding.h"

namespace vt {

std::unique_ptr<ExternalSource> openExternalSource(const QString& format, const QString& path,
                                                   QString* error,
                                                   std::shared_ptr<const TextEncoding> encoding) {
    if (format == QLatin1String("Microsoft Access")) return openAccessSource(path, error);
    if (format == QLatin1String("Paradox"))
        return openParadoxSource(path, error, std::move(encoding));
    if (format == QLatin1String("dBASE III") || format == QLatin1String("dBASE IV") ||
        format == QLatin1String("FoxPro version 2.0") ||
        format == QLatin1String("FoxPro version 2.5"))
        return openDbfSource(path, error, std::move(encoding));
    if (error) *error = QStringLiteral("unknown database format ") + format;
    return nullptr;
}

}  // namespace vt
