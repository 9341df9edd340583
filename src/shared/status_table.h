// The status codes as one list: each code, its name as the runner and the
// tool print it, and its kelvor_strerror text. Shared by the library and the
// tool, constants only.
#pragma once

#include <cstdint>

#include "kelvor.h"

// X(code, name, text) for every status code, from 0 down to the last.
#define KELVOR_STATUS_LIST(X)                                 \
  X(KELVOR_OK, "OK", "ok")                                    \
  X(KELVOR_E_AUTH, "E_AUTH", "auth")                          \
  X(KELVOR_E_NOTFOUND, "E_NOTFOUND", "not found")             \
  X(KELVOR_E_RATELIMIT, "E_RATELIMIT", "rate limited")        \
  X(KELVOR_E_NETWORK, "E_NETWORK", "network")                 \
  X(KELVOR_E_PROTOCOL, "E_PROTOCOL", "protocol")              \
  X(KELVOR_E_NOTSUPPORTED, "E_NOTSUPPORTED", "not supported") \
  X(KELVOR_E_WRITE, "E_WRITE", "write refused")               \
  X(KELVOR_E_CONFIG, "E_CONFIG", "config")                    \
  X(KELVOR_E_BUFFER, "E_BUFFER", "buffer too small")

namespace kelvor {

struct status_row {
  int32_t code;
  const char *name;
  const char *text;
};

#define KELVOR_STATUS_ROW(code, name, text) {code, name, text},
inline constexpr status_row k_status_rows[] = {KELVOR_STATUS_LIST(KELVOR_STATUS_ROW)};
#undef KELVOR_STATUS_ROW

// The row of a defined status code, or NULL.
constexpr const status_row *status_of(int32_t code) {
  for (const status_row &row : k_status_rows)
    if (row.code == code) return &row;
  return nullptr;
}

// "OK", "E_AUTH", ... for a defined code, or NULL.
constexpr const char *status_name(int32_t code) {
  const status_row *row = status_of(code);
  return row != nullptr ? row->name : nullptr;
}

// The kelvor_strerror text of a defined code, or NULL.
constexpr const char *status_text(int32_t code) {
  const status_row *row = status_of(code);
  return row != nullptr ? row->text : nullptr;
}

// The list runs from 0 down without a gap, so a code is defined when it lies
// between the first and the last row.
static_assert(sizeof k_status_rows / sizeof k_status_rows[0] == 10);
static_assert(k_status_rows[9].code == KELVOR_E_BUFFER && status_name(-10) == nullptr &&
              status_name(1) == nullptr);

}  // namespace kelvor
