// Percent-encoding into a text builder.
#include "base/percent_encode.h"

namespace {

// The unreserved bytes of RFC 3986, the only ones written as they are.
constexpr bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" void kelvor__sb_percent_encode(kelvor__sb *sb, const char *p, size_t n) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  // Room for the whole encoded text at once, so it grows a single time.
  size_t encoded = n;
  for (size_t i = 0; i < n; ++i)
    if (!unreserved(static_cast<unsigned char>(p[i]))) encoded += 2;
  if (kelvor__sb_reserve(sb, encoded) != 0) return;
  size_t run = 0;  // start of the bytes not yet appended
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (unreserved(c)) continue;
    kelvor__sb_put(sb, p + run, i - run);
    const char esc[3] = {'%', k_hex[c >> 4], k_hex[c & 0x0F]};
    kelvor__sb_put(sb, esc, 3);
    run = i + 1;
  }
  kelvor__sb_put(sb, p + run, n - run);
}
