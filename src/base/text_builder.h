// The growable text builder and the JSON string writer, and the holder that
// frees a builder's text.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Growable text. All-zero is a valid empty builder; the user frees buf.
// Once oom is 1 every append does nothing and the text must not be used.
// A fixed builder writes into a buffer of its user's (kelvor__sb_fixed) and
// never grows: a text that would not fit sets oom.
typedef struct kelvor__sb {
  char *buf;
  size_t len;
  size_t cap;
  int32_t oom;
  int32_t fixed;
} kelvor__sb;

// A fixed builder over buf[0, cap), holding the empty text; with no room
// even for that (cap 0) it starts failed.
kelvor__sb kelvor__sb_fixed(char *buf, size_t cap);

// Makes room for len + extra + 1 bytes by the doubling rule (from 256).
// Returns 0, or sets oom and returns -1.
int kelvor__sb_reserve(kelvor__sb *sb, size_t extra);
void kelvor__sb_put(kelvor__sb *sb, const char *p, size_t n);
void kelvor__sb_puts(kelvor__sb *sb, const char *s);
// Appends the bytes as one JSON string literal, quotation marks included.
void kelvor__sb_json_str(kelvor__sb *sb, const char *p, size_t n);
}

namespace kelvor {
// Frees the builder's text when it goes out of scope (unless released).
struct sb_guard {
  kelvor__sb sb{};
  sb_guard() = default;
  sb_guard(const sb_guard &) = delete;
  sb_guard &operator=(const sb_guard &) = delete;
  ~sb_guard();
  kelvor__sb *get() { return &sb; }
  kelvor__sb *operator->() { return &sb; }
  // Hands the text over to the caller; the guard then owns nothing.
  char *release() {
    char *p = sb.buf;
    sb = kelvor__sb{};
    return p;
  }
};
}  // namespace kelvor
