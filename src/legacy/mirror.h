// The legacy mirror handlers: one row per legacy handler class, the platform
// orders, and the per-row operation functions.
#pragma once

#include <array>
#include <cstdint>

#include "kelvor.h"

namespace kelvor {

constexpr int32_t k_mirror_rows = 29;
constexpr int32_t k_uwp_rows = 25;

struct mirror_row {
  const char *cls;           // legacy handler class name
  const char *runtime_type;  // the RuntimeType the class answered to
  const char *letters;       // "L" list, "S" stream URL, "D" download
  int validate;              // 1 when the class validated settings
};

// The 29 rows in mirror order, and the rows the UWP build mirrored, in
// registration order.
extern const mirror_row k_mirror[k_mirror_rows];
extern const uint8_t k_uwp[k_uwp_rows];

// Capability bits of a row: its letters and its validate flag.
uint32_t mirror_caps(const mirror_row &row);

// The four operation functions of each row, as a record without a runtime
// type or capabilities; each row has its own entry points.
extern const std::array<kelvor_handler, k_mirror_rows> k_mf;

// Fills h as the record of a row: its runtime type and caps, and each
// operation only when its bit is present. Returns &h.
const kelvor_handler *mirror_fill(kelvor_handler &h, int32_t row);

}  // namespace kelvor
