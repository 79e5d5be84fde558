// Offers the Access and Paradox readers, whether this part is loaded on demand or linked in.
#include "transfer/encoding.h"
#include "transfer/external_source.h"

namespace vt {
namespace {

std::unique_ptr<ExternalSource> openParadox(const QString& path, QString* error,
                                            std::shared_ptr<const TextEncoding> encoding) {
    return openParadoxSource(path, error, std::move(encoding));
}

[[maybe_unused]] const bool kRegistered =
    (registerForeignReaders(
         {[](const QString& path, QString* error) { return openAccessSource(path, error); },
          openParadox}),
     true);

}  // namespace
}  // namespace vt
