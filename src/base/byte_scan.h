// Block-at-a-time byte searches for the settings text hot loops: the UTF-8
// check, the parser's string reader and the JSON string writer look for the
// first byte of interest sixteen bytes per step (SSE2) or eight (any
// little-endian machine), so plain bytes are only touched in bulk. Every
// search gives exactly the position that a byte-by-byte loop would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The tests must be inlined into the loops that use them to pay off.
#define KELVOR_SCAN_INLINE [[gnu::always_inline]] inline

namespace kelvor::scan {

// Whether the word tests below may be used: they rely on the first byte in
// memory being the least significant one of a loaded word, as on every
// Android processor (ARM and x86 are little-endian); a big-endian machine
// takes the byte loops.
inline constexpr bool k_words = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline constexpr uint64_t k_ones = 0x0101010101010101ull;
inline constexpr uint64_t k_highs = 0x8080808080808080ull;

KELVOR_SCAN_INLINE uint64_t load8(const unsigned char *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

KELVOR_SCAN_INLINE void store8(unsigned char *p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

// The high bit of a byte of the result is set where the word's byte equals c.
// Bits may also be set above (after) the first true position, never below
// it, so only the lowest set bit is meaningful.
KELVOR_SCAN_INLINE uint64_t eq(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (k_ones * c);
  return (x - k_ones) & ~x & k_highs;
}

// The same for bytes below c (c at most 0x80).
KELVOR_SCAN_INLINE uint64_t below(uint64_t w, unsigned char c) {
  return (w - k_ones * c) & ~w & k_highs;
}

// Position (0 to 7) of the lowest flagged byte of a non-zero mask.
KELVOR_SCAN_INLINE size_t first(uint64_t mask) {
  return static_cast<size_t>(__builtin_ctzll(mask)) / 8;
}

#if defined(__SSE2__)
KELVOR_SCAN_INLINE __m128i load16(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
KELVOR_SCAN_INLINE __m128i bytes_eq(__m128i v, unsigned char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}
#endif

// A class of bytes, tested three ways: sixteen at a time (a mask with all
// bits of a byte set where it belongs to the class), eight at a time (a word
// mask as eq gives), and one at a time. plain is a byte outside the class.

// Quotation mark and backslash: where a settings string ends or escapes.
struct quote_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    return _mm_or_si128(bytes_eq(v, '"'), bytes_eq(v, '\\'));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) { return eq(w, '"') | eq(w, '\\'); }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c == '"' || c == '\\'; }
};

// Bytes from 0x80 up.
struct non_ascii_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) { return v; }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) { return w & k_highs; }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c >= 0x80; }
};

// Bytes at which a JSON string escape may start: control bytes, quotation
// mark, backslash, and 0xC2 and 0xE2, the lead bytes of U+0085, U+2028 and
// U+2029.
struct escape_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    __m128i quo = _mm_or_si128(bytes_eq(v, '"'), bytes_eq(v, '\\'));
    __m128i sep = _mm_or_si128(bytes_eq(v, 0xC2), bytes_eq(v, 0xE2));
    return _mm_or_si128(ctl, _mm_or_si128(quo, sep));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) {
    return below(w, 0x20) | eq(w, '"') | eq(w, '\\') | eq(w, 0xC2) | eq(w, 0xE2);
  }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == 0xC2 || c == 0xE2;
  }
};

// Bytes that keep a text from being simple: every byte from 0x80 up, and
// the backslash. A text without them is valid UTF-8 and holds no escape.
struct non_ascii_or_backslash_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    return _mm_or_si128(v, bytes_eq(v, '\\'));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) { return (w & k_highs) | eq(w, '\\'); }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c >= 0x80 || c == '\\'; }
};

// Bytes that keep a text from being compact: control bytes, every byte from
// 0x80 up, and the backslash. A compact text is simple and has no control
// byte anywhere, so its strings end at the next quotation mark and need no
// escape when written.
struct non_compact_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    // Signed: the bytes from 0x80 up count as below 0x20 too.
    return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), bytes_eq(v, '\\'));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) {
    return below(w, 0x20) | (w & k_highs) | eq(w, '\\');
  }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c < 0x20 || c >= 0x80 || c == '\\'; }
};

// Where a JSON string read without building a document stops being plain:
// its closing quotation mark, a backslash, a control byte, or a byte from
// 0x80 up (the start of a sequence whose UTF-8 is to be checked).
struct string_stop_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    // Signed: the bytes from 0x80 up count as below 0x20 too.
    return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                        _mm_or_si128(bytes_eq(v, '"'), bytes_eq(v, '\\')));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) {
    return below(w, 0x20) | (w & k_highs) | eq(w, '"') | eq(w, '\\');
  }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) {
    return c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  }
};

// The quotation mark alone: where a string of a compact text ends.
struct quote_mark_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) { return bytes_eq(v, '"'); }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) { return eq(w, '"'); }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c == '"'; }
};

// Quotation mark and control bytes: where a string of a simple text ends,
// or holds a byte that needs an escape when written.
struct quote_or_control_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i v) {
    __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    return _mm_or_si128(ctl, bytes_eq(v, '"'));
  }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t w) { return below(w, 0x20) | eq(w, '"'); }
  KELVOR_SCAN_INLINE static bool in(unsigned char c) { return c < 0x20 || c == '"'; }
};

// No byte at all: copy_outside_padded with it is a plain copy, for text
// already known to need no escape.
struct no_class {
  static constexpr unsigned char plain = 'a';
#if defined(__SSE2__)
  KELVOR_SCAN_INLINE static __m128i flags16(__m128i) { return _mm_setzero_si128(); }
#endif
  KELVOR_SCAN_INLINE static uint64_t flags8(uint64_t) { return 0; }
  KELVOR_SCAN_INLINE static bool in(unsigned char) { return false; }
};

// find without the sixteen-byte steps: eight bytes a step on a
// little-endian machine, else one. It is the whole search where SSE2 is
// missing (ARM, 32-bit x86 below SSE2) and is compiled everywhere, so that it
// can be checked against the SSE2 search on the same inputs. The last few
// bytes are read as one word that ends at s[n - 1], the bytes before s[i]
// shifted out.
template <typename C>
KELVOR_SCAN_INLINE size_t find_words(const unsigned char *s, size_t i, size_t n) {
  if constexpr (k_words) {
    while (n - i >= 8) {
      uint64_t m = C::flags8(load8(s + i));
      if (m != 0) return i + first(m);
      i += 8;
    }
    if (i == n) return n;
    if (n >= 8) {
      size_t rest = n - i;  // 1 to 7
      uint64_t w = load8(s + n - 8) >> ((8 - rest) * 8);
      w |= (k_ones * C::plain) << (rest * 8);
      uint64_t m = C::flags8(w);
      return m != 0 ? i + first(m) : n;
    }
  }
  while (i < n && !C::in(s[i])) ++i;
  return i;
}

// Position of the first byte of s[i, n) in the class C, or n. The last few
// bytes are read as one block that ends at s[n - 1], the bytes before s[i]
// shifted out (eight at a time) or already known to be outside the class.
template <typename C>
KELVOR_SCAN_INLINE size_t find(const unsigned char *s, size_t i, size_t n) {
#if defined(__SSE2__)
  // Thirty-two bytes a step: a short string ends within the first step, so
  // the loop's exit is the branch that is almost always taken.
  while (n - i >= 32) {
    unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(C::flags16(load16(s + i))));
    unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(C::flags16(load16(s + i + 16))));
    uint32_t bits = lo | hi << 16;
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    i += 32;
  }
  while (n - i >= 16) {
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(C::flags16(load16(s + i))));
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    i += 16;
  }
#endif
  return find_words<C>(s, i, n);
}

// copy_outside (below) without the sixteen-byte steps, as find_words is to
// find.
template <typename C>
KELVOR_SCAN_INLINE bool copy_outside_words(unsigned char *d, const unsigned char *s, size_t n) {
  size_t i = 0;
  if constexpr (k_words) {
    if (n >= 8) {
      for (; n - i >= 8; i += 8) {
        uint64_t w = load8(s + i);
        if (C::flags8(w) != 0) return false;
        store8(d + i, w);
      }
      if (i == n) return true;
      uint64_t w = load8(s + n - 8);
      if (C::flags8(w) != 0) return false;
      store8(d + n - 8, w);
      return true;
    }
    if (n >= 4) {
      // The first four and the last four bytes, overlapping, as one word.
      uint32_t lo, hi;
      std::memcpy(&lo, s, 4);
      std::memcpy(&hi, s + n - 4, 4);
      if (C::flags8(lo | static_cast<uint64_t>(hi) << 32) != 0) return false;
      std::memcpy(d, &lo, 4);
      std::memcpy(d + n - 4, &hi, 4);
      return true;
    }
  }
  for (; i < n; ++i) {
    if (C::in(s[i])) return false;
    d[i] = s[i];
  }
  return true;
}

// Copies s[0, n) to d when no byte of it is in the class C and returns true;
// otherwise returns false, having written some of d[0, n). The last block is
// read and written so that it ends at the last byte, overlapping bytes that
// were already found outside the class.
template <typename C>
KELVOR_SCAN_INLINE bool copy_outside(unsigned char *d, const unsigned char *s, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
      __m128i v = load16(s + i);
      if (_mm_movemask_epi8(C::flags16(v)) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), v);
    }
    if (i == n) return true;
    __m128i v = load16(s + n - 16);
    if (_mm_movemask_epi8(C::flags16(v)) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16), v);
    return true;
  }
#endif
  return copy_outside_words<C>(d, s, n);
}

// How many bytes past the end of a string copy_outside_padded may read and
// write.
inline constexpr size_t k_pad = 32;

// copy_outside for a source that may be read, and a destination that may be
// written, k_pad bytes past n (bytes written there are garbage). A string
// of up to 32 bytes takes one step without a branch on its length.
template <typename C>
KELVOR_SCAN_INLINE bool copy_outside_padded(unsigned char *d, const unsigned char *s, size_t n) {
#if defined(__SSE2__)
  for (size_t i = 0;; i += 32) {
    __m128i a = load16(s + i);
    __m128i b = load16(s + i + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
    uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(C::flags16(a))) |
                    static_cast<uint32_t>(_mm_movemask_epi8(C::flags16(b))) << 16;
    size_t rest = n - i;
    if (rest <= 32) {
      uint32_t live = rest == 32 ? ~uint32_t{0} : (uint32_t{1} << rest) - 1;
      return (bits & live) == 0;
    }
    if (bits != 0) return false;
  }
#else
  return copy_outside<C>(d, s, n);
#endif
}

// Position of the first quotation mark or backslash in s[i, n), or n.
KELVOR_SCAN_INLINE size_t quote_or_backslash(const unsigned char *s, size_t i, size_t n) {
  return find<quote_class>(s, i, n);
}

// Position of the first byte of s[i, n) that is not ASCII, or n.
KELVOR_SCAN_INLINE size_t non_ascii(const unsigned char *s, size_t i, size_t n) {
  return find<non_ascii_class>(s, i, n);
}

// Position of the first byte of s[i, n) at which a JSON string escape may
// start, or n.
KELVOR_SCAN_INLINE size_t escape_start(const unsigned char *s, size_t i, size_t n) {
  return find<escape_class>(s, i, n);
}

}  // namespace kelvor::scan
