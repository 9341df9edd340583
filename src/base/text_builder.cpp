// The growable text builder and the JSON string writer used for all JSON
// text the library assembles itself.
#include "base/text_builder.h"

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"

namespace {

constexpr size_t k_first_cap = 256;
constexpr size_t k_max_cap = static_cast<size_t>(PTRDIFF_MAX);

constexpr char k_hex[] = "0123456789abcdef";

// Escape text for a single byte, or nullptr when the byte is written as it is.
// Control bytes without a short form get the six-byte \u00XX form.
const char *short_escape(unsigned char c) {
  switch (c) {
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case 0x22: return "\\\"";
    case 0x5C: return "\\\\";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int kelvor__sb_reserve(kelvor__sb *sb, size_t extra) {
  if (sb->oom) return -1;
  if (extra > k_max_cap - 1 || sb->len > k_max_cap - 1 - extra) {
    sb->oom = 1;
    return -1;
  }
  size_t need = sb->len + extra + 1;
  if (sb->cap >= need) return 0;
  if (sb->fixed) {
    sb->oom = 1;
    return -1;
  }
  size_t cap = sb->cap != 0 ? sb->cap : k_first_cap;
  while (cap < need) {
    if (cap > k_max_cap / 2) {
      sb->oom = 1;
      return -1;
    }
    cap *= 2;
  }
  char *grown = static_cast<char *>(kelvor__realloc(sb->buf, cap));
  if (grown == nullptr) {
    sb->oom = 1;
    return -1;
  }
  sb->buf = grown;
  sb->cap = cap;
  return 0;
}

kelvor__sb kelvor__sb_fixed(char *buf, size_t cap) {
  kelvor__sb sb{buf, 0, cap, cap == 0 ? 1 : 0, 1};
  if (cap != 0) buf[0] = '\0';
  return sb;
}

void kelvor__sb_put(kelvor__sb *sb, const char *p, size_t n) {
  if (sb->oom) return;
  if (sb->cap - sb->len <= n && kelvor__sb_reserve(sb, n) != 0) return;
  if (n != 0) std::memcpy(sb->buf + sb->len, p, n);
  sb->len += n;
  sb->buf[sb->len] = '\0';
}

void kelvor__sb_puts(kelvor__sb *sb, const char *s) {
  kelvor__sb_put(sb, s, s != nullptr ? std::strlen(s) : 0);
}

// When the builder has room for the string as it stands and no byte needs an
// escape, the string is copied in one pass without any growth. Otherwise the
// pieces are appended one by one (quotation mark, runs of plain bytes,
// escapes), so the builder grows exactly as its growth rule says.
void kelvor__sb_json_str(kelvor__sb *sb, const char *p, size_t n) {
  if (!sb->oom && n < sb->cap - sb->len && sb->cap - sb->len - n > 2) {
    auto *d = reinterpret_cast<unsigned char *>(sb->buf + sb->len);
    if (kelvor::scan::copy_outside<kelvor::scan::escape_class>(
            d + 1, reinterpret_cast<const unsigned char *>(p), n)) {
      d[0] = '"';
      d[n + 1] = '"';
      d[n + 2] = '\0';
      sb->len += n + 2;
      return;
    }
  }
  kelvor__sb_put(sb, "\"", 1);
  const auto *s = reinterpret_cast<const unsigned char *>(p);
  size_t run = 0;  // start of the current run of plain bytes
  size_t i = 0;
  while ((i = kelvor::scan::escape_start(s, i, n)) < n) {
    unsigned char c = s[i];
    const char *esc = nullptr;
    char uesc[7];
    size_t esc_len = 0;
    size_t seq = 1;
    if (c < 0x20 || c == 0x22 || c == 0x5C) {
      esc = short_escape(c);
      if (esc != nullptr) {
        esc_len = 2;
      } else {
        std::memcpy(uesc, "\\u00", 4);
        uesc[4] = k_hex[c >> 4];
        uesc[5] = k_hex[c & 0x0F];
        esc = uesc;
        esc_len = 6;
      }
    } else if (c == 0xE2 && n - i >= 3 && s[i + 1] == 0x80 &&
               (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      esc = s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      esc_len = 6;
      seq = 3;
    } else if (c == 0xC2 && n - i >= 2 && s[i + 1] == 0x85) {
      esc = "\\u0085";
      esc_len = 6;
      seq = 2;
    }
    if (esc == nullptr) {
      ++i;
      continue;
    }
    if (i > run) kelvor__sb_put(sb, p + run, i - run);
    kelvor__sb_put(sb, esc, esc_len);
    i += seq;
    run = i;
  }
  if (n > run) kelvor__sb_put(sb, p + run, n - run);
  kelvor__sb_put(sb, "\"", 1);
}

}  // extern "C"

kelvor::sb_guard::~sb_guard() { kelvor__free(sb.buf); }
