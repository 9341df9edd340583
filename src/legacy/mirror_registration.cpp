// Registration of the mirror handlers of one platform, and the class names
// in registration order.
#include "base/status.h"
#include "base/threads.h"
#include "core/registry.h"
#include "core/operations.h"
#include "kelvor.h"
#include "legacy/mirror.h"

namespace {

using kelvor::k_mirror;
using kelvor::k_mirror_rows;
using kelvor::k_uwp;
using kelvor::k_uwp_rows;

// One record per row. The registry keeps their addresses, so they live as
// long as the library; every registration attempt fills them anew.
kelvor_handler s_mirror_h[k_mirror_rows];

// The row of the index-th mirror of a platform, or -1 when out of range.
int32_t row_of(int32_t platform, int32_t index) {
  auto i = static_cast<uint32_t>(index);
  if (platform == 0) return i < static_cast<uint32_t>(k_mirror_rows) ? index : -1;
  if (platform == 1) return i < static_cast<uint32_t>(k_uwp_rows) ? k_uwp[i] : -1;
  return -1;
}

}  // namespace

extern "C" {

KELVOR_API int32_t kelvor_legacy_mirror_register(int32_t platform) {
  if (int32_t refused = kelvor__refuse_inside("kelvor_legacy_mirror_register")) return refused;
  if (static_cast<uint32_t>(platform) > 1)
    return kelvor__fail(KELVOR_E_CONFIG, "mirror: platform must be 0 (iOS) or 1 (UWP)");
  // The records are filled and registered in one step: a dispatch on
  // another thread may be reading the ones registered before.
  kelvor::exclusive_lock lock;
  int32_t count = platform == 0 ? k_mirror_rows : k_uwp_rows;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = row_of(platform, i);
    int32_t rc = kelvor__register_locked(kelvor::mirror_fill(s_mirror_h[row], row));
    if (rc != KELVOR_OK) return rc;
  }
  return count;
}

KELVOR_API const char *kelvor_legacy_mirror_class(int32_t platform, int32_t index) {
  int32_t row = row_of(platform, index);
  return row < 0 ? "" : k_mirror[row].cls;
}

}  // extern "C"
