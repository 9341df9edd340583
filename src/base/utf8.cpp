// Strict UTF-8 check (RFC 3629) by the shared sequence rule: no overlong
// forms, no surrogates, nothing above U+10FFFF, no sequence cut short by the
// end of the input.
#include "base/utf8.h"

#include "base/byte_scan.h"
#include "shared/utf8_sequence.h"

extern "C" int kelvor__utf8_valid(const char *p, size_t n) {
  const auto *s = reinterpret_cast<const unsigned char *>(p);
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII are stepped over eight bytes at a time.
    i = kelvor::scan::non_ascii(s, i, n);
    if (i == n) break;
    const size_t len = kelvor::utf8_sequence_length(s + i, n - i);
    if (len == 0) return 0;
    i += len;
  }
  return 1;
}

namespace kelvor {

size_t utf8_encode(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace kelvor
