// The length of one well-formed UTF-8 sequence (RFC 3629: no overlong form,
// no surrogate, nothing above U+10FFFF). Shared by the library and the tool,
// inline code only.
#pragma once

#include <cstddef>

namespace kelvor {

// The bytes of the well-formed sequence that starts at p (n bytes readable,
// n > 0): 1 for ASCII, 2 to 4 for a multi-byte character, 0 when the bytes
// are not one (a stray continuation byte, a bad lead, a sequence cut short
// by the end, an overlong form, a surrogate or a code point past U+10FFFF).
inline size_t utf8_sequence_length(const unsigned char *p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len = 0;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4;
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
  if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
  if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
  if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
  return len;
}

}  // namespace kelvor
