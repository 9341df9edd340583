// The UTF-8 check, and the two small codings the JSON escape readers share:
// a hex digit's value (shared/hex_digit.h) and a code point written as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/hex_digit.h"

extern "C" {

// 1 when the n bytes are well-formed UTF-8 (NUL is an ordinary character).
int kelvor__utf8_valid(const char *p, size_t n);
}

namespace kelvor {

// Writes code point cp (at most 0x10FFFF) as UTF-8 into out; returns the
// number of bytes, 1 to 4.
size_t utf8_encode(uint32_t cp, char out[4]);

}  // namespace kelvor
