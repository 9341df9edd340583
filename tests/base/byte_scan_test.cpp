// The block-at-a-time searches give exactly what a byte-by-byte loop gives,
// at every length and every position across the block boundaries, and the
// JSON string writer and UTF-8 check built on them agree with plain
// reference versions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_scan.h"
#include "settings/kelvor_json.h"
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
    ASSERT_EQ(scan::copy_outside_padded<scan::escape_class>(dst.data(), src.data(), t.size()), plain)
        << testing::PrintToString(t);
    if (plain) {
      ASSERT_EQ(std::memcmp(dst.data(), t.data(), t.size()), 0);
    }
  });
}


TEST(ByteScan, JsonStringWriterAgreesWithItsTable) {
  const std::string pieces[] = {"\x01", "\"", "\\", "\n", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80",
                                "\xC2\x85", "\xC2\xA0", "\xC2", "\xE2", "\x7F", "\xC3\xA9", "/"};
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
    for (const std::string bad : {"\x80", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE2\x82"}) {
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
