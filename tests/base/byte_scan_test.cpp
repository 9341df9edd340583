// The block-at-a-time searches give exactly what a byte-by-byte loop gives,
// at every length and every position across the block boundaries, and the
// JSON string writer and UTF-8 check built on them agree with plain
// reference versions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_scan.h"
#include "base/text_builder.h"
#include "base/utf8.h"
#include "support/json_text.h"

namespace {

namespace scan = kelvor::scan;

template <typename C>
size_t reference_find(const std::string &s, size_t i) {
  while (i < s.size() && !C::in(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Runs check(text) for texts of every length up to 100 made of plain bytes,
// with one byte of interest (each of `specials`) at every position, and two.
template <typename Check>
void for_each_text(const std::vector<unsigned char> &specials, Check check) {
  for (size_t n = 0; n <= 100; ++n) {
    std::string plain(n, 'x');
    for (size_t k = 0; k < n; ++k) plain[k] = static_cast<char>('a' + k % 26);
    check(plain);
    for (unsigned char c : specials)
      for (size_t at = 0; at < n; ++at) {
        std::string t = plain;
        t[at] = static_cast<char>(c);
        check(t);
        if (at + 17 < n) {
          t[at + 17] = static_cast<char>(c);
          check(t);
        }
      }
  }
}

template <typename C>
void expect_find_exact(const std::vector<unsigned char> &specials) {
  for_each_text(specials, [](const std::string &t) {
    const auto *s = reinterpret_cast<const unsigned char *>(t.data());
    for (size_t from : {size_t{0}, size_t{1}, size_t{9}, size_t{33}}) {
      if (from <= t.size()) {
        ASSERT_EQ(scan::find<C>(s, from, t.size()), reference_find<C>(t, from))
            << testing::PrintToString(t) << " from " << from;
      }
    }
  });
}

TEST(ByteScan, FindsTheFirstByteOfInterestExactly) {
  expect_find_exact<scan::quote_class>({'"', '\\'});
  expect_find_exact<scan::non_ascii_class>({0x80, 0xC3, 0xFF});
  expect_find_exact<scan::escape_class>({0x00, 0x1F, '"', '\\', 0xC2, 0xE2});
  // Near misses of the escape class stay plain.
  expect_find_exact<scan::escape_class>({0x20, 0x7F, 0xC3, 0xE1, 0xE3, 0x80});
  expect_find_exact<scan::non_ascii_or_backslash_class>({0x80, 0xFF, '\\'});
  expect_find_exact<scan::non_ascii_or_backslash_class>({0x7F, 0x00, '"', 0x5B, 0x5D});
  expect_find_exact<scan::non_compact_class>({0x00, 0x09, 0x1F, 0x80, 0xFF, '\\'});
  expect_find_exact<scan::non_compact_class>({0x20, 0x7F, '"', 0x5B, 0x5D});
  expect_find_exact<scan::quote_mark_class>({'"'});
  expect_find_exact<scan::quote_mark_class>({'\\', 0x00, 0x21, 0x23, 0xA2});
  expect_find_exact<scan::quote_or_control_class>({'"', 0x00, 0x09, 0x1F});
  expect_find_exact<scan::quote_or_control_class>({0x20, 0x7F, '\\', 0x21, 0x23});
  expect_find_exact<scan::string_stop_class>({'"', '\\', 0x00, 0x1F, 0x80, 0xFF});
  expect_find_exact<scan::string_stop_class>({0x20, 0x7F, 0x21, 0x23, 0x5B, 0x5D});
}

TEST(ByteScan, CopiesOnlyTextsWithoutBytesOfInterest) {
  for_each_text({0x01, '"', '\\', 0xC2, 0xE2, 0xE3}, [](const std::string &t) {
    bool plain = reference_find<scan::escape_class>(t, 0) == t.size();
    std::vector<unsigned char> out(t.size() + 1, 0xEE);
    const auto *s = reinterpret_cast<const unsigned char *>(t.data());
    ASSERT_EQ(scan::copy_outside<scan::escape_class>(out.data(), s, t.size()), plain)
        << testing::PrintToString(t);
    if (plain) {
      ASSERT_EQ(std::memcmp(out.data(), t.data(), t.size()), 0);
      ASSERT_EQ(out[t.size()], 0xEE);  // nothing written past the copy
    }
    // The padded form, with room to read and write past the end.
    std::vector<unsigned char> src(t.begin(), t.end());
    src.resize(t.size() + scan::k_pad, '"');  // bytes of interest past the end do not count
    std::vector<unsigned char> dst(t.size() + scan::k_pad, 0);
    ASSERT_EQ(scan::copy_outside_padded<scan::escape_class>(dst.data(), src.data(), t.size()),
              plain)
        << testing::PrintToString(t);
    if (plain) {
      ASSERT_EQ(std::memcmp(dst.data(), t.data(), t.size()), 0);
    }
  });
}

// The search and the copy of a build with SSE2 against their eight-byte word
// forms (the whole search on ARM and on 32-bit x86 without SSE2), which every
// build compiles: each text lies in a heap block of its exact size (so the
// sanitizers see any read or write past its end) at every start offset 0 to
// 15 from the block's start, has every length up to 72 (two 32-byte steps and
// any tail of a word or a block), and holds at most one byte of the class at
// any position, searched from every start. The other bytes cycle through
// every byte outside the class, near misses included.
template <typename C>
std::vector<unsigned char> outside_class() {
  std::vector<unsigned char> v;
  for (unsigned c = 0; c < 256; ++c)
    if (!C::in(static_cast<unsigned char>(c))) v.push_back(static_cast<unsigned char>(c));
  return v;
}

template <typename C, typename Check>
void for_each_placed_text(const std::vector<unsigned char> &specials, Check check) {
  const std::vector<unsigned char> plain = outside_class<C>();
  for (size_t off = 0; off < 16; ++off)
    for (size_t n = 0; n <= 72; ++n)
      for (size_t at = 0; at <= n; ++at) {  // at == n: no byte of the class
        std::vector<unsigned char> block(off + n);
        for (size_t k = 0; k < block.size(); ++k) block[k] = plain[(k * 37 + n) % plain.size()];
        if (off != 0) block[off - 1] = specials[0];  // before the start: never seen
        if (at < n) block[off + at] = specials[(at + off) % specials.size()];
        check(block.data() + off, n, at);
      }
}

template <typename C>
void expect_paths_agree(const std::vector<unsigned char> &specials) {
  for_each_placed_text<C>(specials, [](const unsigned char *s, size_t n, size_t at) {
    for (size_t from = 0; from <= n; ++from) {
      const size_t want = at >= from && at < n ? at : n;
      ASSERT_EQ(scan::find<C>(s, from, n), want) << "n " << n << " at " << at << " from " << from;
      ASSERT_EQ(scan::find_words<C>(s, from, n), want)
          << "n " << n << " at " << at << " from " << from;
    }
    std::vector<unsigned char> wide(n), words(n);
    const bool plain = at == n;
    ASSERT_EQ(scan::copy_outside<C>(wide.data(), s, n), plain) << "n " << n << " at " << at;
    ASSERT_EQ(scan::copy_outside_words<C>(words.data(), s, n), plain) << "n " << n << " at " << at;
    if (plain && n != 0) {
      ASSERT_EQ(std::memcmp(wide.data(), s, n), 0) << "n " << n;
      ASSERT_EQ(std::memcmp(words.data(), s, n), 0) << "n " << n;
    }
  });
}

TEST(ByteScan, BlockAndWordPathsAgreeAtEveryStartAndTail) {
  expect_paths_agree<scan::quote_class>({'"', '\\'});
  expect_paths_agree<scan::non_ascii_class>({0x80, 0xC3, 0xFF});
  expect_paths_agree<scan::escape_class>({0x00, 0x1F, '"', '\\', 0xC2, 0xE2});
  expect_paths_agree<scan::non_ascii_or_backslash_class>({0x80, 0xC3, 0xFF, '\\'});
  expect_paths_agree<scan::quote_or_control_class>({'"', 0x00, 0x0A, 0x1F});
  expect_paths_agree<scan::non_compact_class>({0x00, 0x1F, 0x80, 0xFF, '\\'});
  expect_paths_agree<scan::quote_mark_class>({'"'});
  expect_paths_agree<scan::string_stop_class>({'"', '\\', 0x00, 0x1F, 0x80, 0xFF});
}

TEST(ByteScan, JsonStringWriterAgreesWithItsTable) {
  const std::string pieces[] = {"\x01",         "\"",       "\\",       "\n",       "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80", "\xC2\x85", "\xC2\xA0", "\xC2",
                                "\xE2",         "\x7F",     "\xC3\xA9", "/"};
  for (size_t n = 0; n <= 70; ++n) {
    for (const std::string &p : pieces) {
      for (size_t at : {size_t{0}, n / 2, n}) {
        std::string in(n, 'q');
        in.insert(at, p);
        // Into an empty builder (the growth path) and one with room (the
        // one-pass path).
        for (bool roomy : {false, true}) {
          kelvor::sb_guard sb;
          if (roomy) kelvor__sb_reserve(sb.get(), 4096);
          kelvor__sb_put(sb.get(), "<", 1);
          kelvor__sb_json_str(sb.get(), in.data(), in.size());
          ASSERT_EQ(sb->oom, 0);
          ASSERT_EQ(std::string(sb->buf, sb->len), "<" + test::json_literal(in))
              << testing::PrintToString(in) << " roomy " << roomy;
          ASSERT_EQ(sb->buf[sb->len], '\0');
        }
      }
    }
  }
}

TEST(ByteScan, Utf8CheckSeesEveryBadByteWherever) {
  for (size_t n = 0; n <= 70; ++n) {
    std::string plain(n, 'a');
    ASSERT_EQ(kelvor__utf8_valid(plain.data(), n), 1);
    for (const std::string bad :
         {"\x80", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE2\x82"}) {
      for (size_t at = 0; at <= n; ++at) {
        std::string t = plain;
        t.insert(at, bad);
        ASSERT_EQ(kelvor__utf8_valid(t.data(), t.size()), 0) << testing::PrintToString(t);
      }
    }
    for (size_t at = 0; at <= n; ++at) {
      std::string t = plain;
      t.insert(at, "\xF0\x9F\x98\x80\xC3\xA9");
      ASSERT_EQ(kelvor__utf8_valid(t.data(), t.size()), 1) << testing::PrintToString(t);
    }
  }
}

}  // namespace
