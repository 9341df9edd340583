/*
 * Tests the UTF-8 check with sequences at the edges of each encoded length; a return of 1 means
 * well formed and 0 malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace {

bool valid(const std::string &s) { return kelvor__utf8_valid(s.data(), s.size()) == 1; }

TEST(Utf8, AcceptsWellFormedText) {
  const std::string good[] = {
      "",
      std::string("\0", 1),
      "plain ASCII",
      "\xc2\x80",
      "\xdf\xbf",
      "\xe0\xa0\x80",
      "\xed\x9f\xbf",      // U+D7FF
      "\xee\x80\x80",      // U+E000
      "\xef\xbf\xbf",      // U+FFFF
      "\xf0\x90\x80\x80",  // U+10000
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
  };
  for (const auto &s : good) EXPECT_TRUE(valid(s)) << testing::PrintToString(s);
}

TEST(Utf8, RefusesMalformedText) {
  // Among these are overlong forms (E0 9F BF is U+07FF in three bytes), surrogates (ED A0 80 is
  // U+D800), values above U+10FFFF, lone continuation bytes and sequences cut short or broken by
  // an ASCII byte.
  const std::string bad[] = {
      "\xc0\x80",
      "\xc1\xbf",
      "\xe0\x80\x80",
      "\xe0\x9f\xbf",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xf0\x8f\xbf\xbf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xff",
      "\x80",
      "\xbf",
      "\xe2",
      "\xc3\xa9\xe2\x82",
      "\xc3\x28",
      "\xe2\x82\x28",
      "\xf0\x9f\x98",
      "ok\xf0\x9f\x98\x41",
  };
  for (const auto &s : bad) EXPECT_FALSE(valid(s)) << testing::PrintToString(s);
}

TEST(Utf8, ReadsOnlyTheGivenCount) {
  const char text[] = "ab\xc3\xa9";
  EXPECT_EQ(kelvor__utf8_valid(text, 3), 0);  // cut inside the two-byte letter
  EXPECT_EQ(kelvor__utf8_valid(text, 4), 1);
  // A null pointer with a count of 0 is accepted as empty text.
  EXPECT_EQ(kelvor__utf8_valid(nullptr, 0), 1);
}

}  // namespace
