// Escaping of outside text onto one line (see text_escape.h).
#include "base/text_escape.h"

#include <cstdio>
#include <cstring>

#include "shared/utf8_sequence.h"

namespace kelvor {
namespace {

// The escaped form of one byte (or a UTF-8 sequence kept as it is) at p.
size_t escape_one(const unsigned char *p, size_t n, char piece[5], size_t *used) {
  const unsigned char c = p[0];
  *used = 1;
  // These bytes get a short escape. The backslash is doubled so that a literal backslash followed
  // by n in the input cannot be read as an escaped newline.
  switch (c) {
    case '\n': std::memcpy(piece, "\\n", 2); return 2;
    case '\r': std::memcpy(piece, "\\r", 2); return 2;
    case '\t': std::memcpy(piece, "\\t", 2); return 2;
    case '\\': std::memcpy(piece, "\\\\", 2); return 2;
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    piece[0] = static_cast<char>(c);
    return 1;
  }
  if (c >= 0x80) {
    // A run of 0 means no well-formed sequence starts here. Only this one byte is then written as
    // \xHH, and the caller tries again at the next byte.
    if (const size_t run = utf8_sequence_length(p, n)) {
      std::memcpy(piece, p, run);
      *used = run;
      return run;
    }
  }
  std::snprintf(piece, 5, "\\x%02X", c);
  return 4;
}

}  // namespace

void escape_controls(char *out, size_t out_cap, const char *in, size_t n, size_t max, bool marked) {
  if (out_cap == 0) return;
  // With the mark, 9 bytes are held back (8 characters and the NUL), so a 64-byte out leaves at
  // most 55 for escaped text.
  const size_t mark = marked ? sizeof k_cut_mark : 1;
  if (max + mark > out_cap) max = out_cap - mark;
  size_t len = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(in);
  size_t at = 0;
  while (at < n) {
    char piece[5];
    size_t used = 0;
    const size_t k = escape_one(p + at, n - at, piece, &used);
    // Whole pieces only: with max 3, "a" and one \n fit exactly, and a second \n is cut.
    if (len + k > max) {
      if (marked)
        std::memcpy(out + len, k_cut_mark, sizeof k_cut_mark);
      else
        out[len] = '\0';
      return;
    }
    std::memcpy(out + len, piece, k);
    len += k;
    at += used;
  }
  out[len] = '\0';
}

}  // namespace kelvor
