// Offers the server store, whether this part is loaded on demand or linked in.
#include "platform/backend.h"

namespace vt {
namespace {

[[maybe_unused]] const bool kRegistered = (registerServerBackend(&openPostgresBackend), true);

}  // namespace
}  // namespace vt
