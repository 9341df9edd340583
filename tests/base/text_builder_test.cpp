/*
 * Checks a growable text buffer and the JSON string writer that appends to it. A test lets an
 * sb_guard own one buffer, appends through the C functions and reads back buf, len, cap and oom.
 * Once oom is set the buffer accepts no more text, so the failure tests look at what was there
 * before it. Those tests hold a fail_from object in a scope of its own, which makes allocations
 * fail until the scope ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text_builder.h"
#include "support/fail_alloc.h"

namespace {

using kelvor::sb_guard;

// Copies by length, not up to the first NUL, so NUL bytes inside the text take part in the
// comparisons.
std::string text(const kelvor__sb &sb) { return std::string(sb.buf, sb.len); }

std::string json_str(const std::string &in) {
  sb_guard sb;
  kelvor__sb_json_str(sb.get(), in.data(), in.size());
  EXPECT_EQ(sb->oom, 0);
  return text(sb.sb);
}

TEST(TextBuilder, CapacitiesDoubleFrom256) {
  sb_guard a;
  // Appending zero bytes from a null pointer still allocates, so the caller gets an empty
  // terminated string and not a null buffer.
  kelvor__sb_put(a.get(), nullptr, 0);
  EXPECT_EQ(a->len, 0u);
  EXPECT_EQ(a->cap, 256u);
  ASSERT_NE(a->buf, nullptr);
  EXPECT_EQ(a->buf[0], '\0');

  sb_guard b;
  std::string bytes(300, 'x');
  kelvor__sb_put(b.get(), bytes.data(), bytes.size());
  // The NUL counts towards the need: 300 + 1 = 301 bytes do not fit 256, so the capacity doubles
  // once to 512.
  EXPECT_EQ(b->cap, 512u);
  EXPECT_EQ(text(b.sb), bytes);

  sb_guard c;
  std::string s450(450, 'y'), s100(100, 'z');
  kelvor__sb_put(c.get(), s450.data(), s450.size());
  ASSERT_EQ(c->cap, 512u);
  kelvor__sb_put(c.get(), s100.data(), s100.size());
  // 450 + 100 + 1 = 551 bytes pass 512, hence 1024; the bytes already written stay in place.
  EXPECT_EQ(c->cap, 1024u);
  EXPECT_EQ(c->len, 550u);
  EXPECT_EQ(c->buf[550], '\0');

  // Exactly filling the capacity (text + NUL) does not grow it.
  sb_guard d;
  std::string s255(255, 'w');
  kelvor__sb_puts(d.get(), s255.c_str());
  EXPECT_EQ(d->cap, 256u);
  kelvor__sb_put(d.get(), "w", 1);
  EXPECT_EQ(d->cap, 512u);
}

TEST(TextBuilder, KeepsNulBytesAndTerminates) {
  sb_guard sb;
  kelvor__sb_put(sb.get(), "a\0b", 3);
  kelvor__sb_puts(sb.get(), "cd");
  EXPECT_EQ(text(sb.sb), std::string("a\0bcd", 5));
  EXPECT_EQ(sb->buf[5], '\0');
}

TEST(TextBuilder, GrowthFailureSticks) {
  sb_guard sb;
  kelvor__sb_puts(sb.get(), "abc");
  {
    test::fail_from refuse(0);
    std::string big(400, 'x');
    kelvor__sb_put(sb.get(), big.data(), big.size());
  }
  EXPECT_EQ(sb->oom, 1);
  // The refused append leaves length and capacity as they were; no part of the 400 bytes is taken.
  EXPECT_EQ(sb->len, 3u);
  EXPECT_EQ(sb->cap, 256u);
  // The old buffer is still owned by the builder (freed by the guard), and
  // later appends do nothing even when memory is available again.
  kelvor__sb_puts(sb.get(), "d");
  kelvor__sb_json_str(sb.get(), "e", 1);
  EXPECT_EQ(sb->len, 3u);
  EXPECT_EQ(sb->oom, 1);
  // Even a request for no extra room reports failure once the flag is set.
  EXPECT_EQ(kelvor__sb_reserve(sb.get(), 0), -1);
}

TEST(TextBuilder, FirstAllocationFailure) {
  sb_guard sb;
  test::fail_from refuse(0);
  kelvor__sb_puts(sb.get(), "x");
  EXPECT_EQ(sb->oom, 1);
  EXPECT_EQ(sb->buf, nullptr);
  EXPECT_EQ(sb->len, 0u);
}

TEST(TextBuilder, SizeOverflowSetsOom) {
  sb_guard sb;
  kelvor__sb_puts(sb.get(), "abc");
  // Adding this request to the 3 bytes held and the NUL wraps past SIZE_MAX, so a plain comparison
  // with the capacity would see a tiny need.
  EXPECT_EQ(kelvor__sb_reserve(sb.get(), SIZE_MAX - 1), -1);
  EXPECT_EQ(sb->oom, 1);
  sb_guard half;
  kelvor__sb_puts(half.get(), "abc");
  // More than the largest signed size: doubling would overflow.
  EXPECT_EQ(kelvor__sb_reserve(half.get(), SIZE_MAX / 2 + 10), -1);
  EXPECT_EQ(half->oom, 1);
  EXPECT_EQ(half->len, 3u);
}

TEST(JsonString, EscapeTable) {
  // U+2028, U+2029 and U+0085 are escaped although they are not ASCII controls, while 0x7f, cut
  // sequences and invalid bytes pass through unchanged. After a lead byte that starts no match the
  // scan moves on by one byte, so E2 E2 80 A8 gives a raw E2 and then the escape.
  struct {
    std::string in, out;
  } rows[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"\t\"\\", "\"\\t\\\"\\\\\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string("\x00", 1), "\"\\u0000\""},
      {"\x01", "\"\\u0001\""},
      {"\x1f", "\"\\u001f\""},
      {"\x0b\x1a", "\"\\u000b\\u001a\""},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"a/b", "\"a/b\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xe2\x80\xa9x", "\"\\u2029x\""},
      {"\xe2\x80", "\"\xe2\x80\""},
      {"\xe2\x80\xa7", "\"\xe2\x80\xa7\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},
      {"x\xc2", "\"x\xc2\""},
      {"\xe2\xe2\x80\xa8", "\"\xe2\\u2028\""},
      {"\xff\xfe", "\"\xff\xfe\""},
      {"ab\ncd\"ef", "\"ab\\ncd\\\"ef\""},
  };
  for (const auto &r : rows) EXPECT_EQ(json_str(r.in), r.out) << "input: " << r.in;
}

TEST(JsonString, CountBoundsTheSequences) {
  // The U+2028 bytes run past the given count: the lead byte is plain.
  sb_guard sb;
  kelvor__sb_json_str(sb.get(), "\xe2\x80\xa8", 2);
  EXPECT_EQ(text(sb.sb), "\"\xe2\x80\"");
  sb_guard empty;
  kelvor__sb_json_str(empty.get(), nullptr, 0);
  EXPECT_EQ(text(empty.sb), "\"\"");
}

TEST(JsonString, FailureMidwayLeavesFlag) {
  sb_guard sb;
  std::string long_text(1000, 'a');
  long_text += '\n';
  {
    test::fail_from refuse(1);  // the first 256 bytes are granted
    kelvor__sb_json_str(sb.get(), long_text.data(), long_text.size());
  }
  EXPECT_EQ(sb->oom, 1);
  // Just the opening quote is there: the 1000 plain bytes go in as one append, which needs 1 +
  // 1000 + 1 = 1002 bytes and therefore the refused second allocation.
  EXPECT_EQ(text(sb.sb), "\"");
}

}  // namespace
