#include "transfer/external_source.h"

namespace vt {

std::unique_ptr<ExternalSource> openAccessSource(const QString& path, QString* error) {
    if (error) *error = path + QStringLiteral(": this format's reader is not built yet");
    return nullptr;
}

}  // namespace vt
