// The constant table of the 33 legacy runtime types.
#pragma once

#include <cstdint>

extern "C" {
// 1 when text equals some row's runtime type (0 for NULL).
int kelvor__inventory_has(const char *text);
// The runtime type of row index (0-32), or "" for any other index.
const char *kelvor__inventory_runtime_type(int32_t index);
}
