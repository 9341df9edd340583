#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fail_alloc.h"
#include "support/json_text.h"
#include "base/alloc.h"
#include "settings/kelvor_json.h"

namespace {

using kelvor::dict_guard;
using kelvor::heap_text;

std::string write(const std::string &settings, int redact) {
  dict_guard d;
  const char *msg = nullptr;
  EXPECT_EQ(kelvor__dict_parse(settings.data(), settings.size(), d.get(), &msg), 0) << msg;
  size_t len = 12345;
  heap_text out(kelvor__dict_json(d.get(), redact, &len));
  EXPECT_NE(out, nullptr);
  if (!out) return "(null)";
  std::string s(out.get(), len);
  EXPECT_EQ(out.get()[len], '\0');
  return s;
}

TEST(DictWriter, PlainCanonicalForm) {
  struct {
    std::string in, out;
  } rows[] = {
      {"{}", "{}"},
      {"{ \"b\" : 1 , \"a\" : true , \"c\" : null }", "{\"b\":\"1\",\"a\":\"true\",\"c\":null}"},
      {"{\"v\":\"a\\nb\",\"w\":\"\\u0001\",\"z\":\"\\u0000\"}",
       "{\"v\":\"a\\nb\",\"w\":\"\\u0001\",\"z\":\"\\u0000\"}"},
      {"{\"k\\t\":\"\\u2028/\"}", "{\"k\\t\":\"\\u2028/\"}"},
      // Plain output never hides anything.
      {"{\"APIKey\":\"abc\",\"Config\":\"{\\\"token\\\":\\\"t\\\"}\"}",
       "{\"APIKey\":\"abc\",\"Config\":\"{\\\"token\\\":\\\"t\\\"}\"}"},
  };
  for (const auto &r : rows) EXPECT_EQ(write(r.in, 0), r.out) << r.in;
}

// A text that is ASCII without a backslash is written without looking for
// escapes, unless one of its strings holds a raw control byte or a later set
// brings in a key or value of any kind: each row is escaped as the table
// says, whatever path it took.
TEST(DictWriter, SimpleTextsAndLaterSets) {
  struct {
    std::string in, out;
  } rows[] = {
      {"{\"a\":\"x\",\"b\":1}", "{\"a\":\"x\",\"b\":\"1\"}"},
      {"{\n\t\"a\" :\r\n \"x y\" }", "{\"a\":\"x y\"}"},
      {"{\"a\":\"tab\there\",\"b\":\"y\"}", "{\"a\":\"tab\\there\",\"b\":\"y\"}"},
      {"{\"k\nk\":\"v\"}", "{\"k\\nk\":\"v\"}"},
      {std::string("{\"z\":\"\0\"}", 9), "{\"z\":\"\\u0000\"}"},
      {"{\"e\":\"\xC3\xA9\xE2\x80\xA8\"}", "{\"e\":\"\xC3\xA9\\u2028\"}"},
  };
  for (const auto &r : rows) EXPECT_EQ(write(r.in, 0), r.out) << testing::PrintToString(r.in);

  dict_guard d;
  const char *msg = nullptr;
  const std::string text = "{\"a\":\"x\",\"b\":\"y\"}";
  ASSERT_EQ(kelvor__dict_parse(text.data(), text.size(), d.get(), &msg), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "b", 1, "q\"\n", 3, 0), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "c\x01", 2, "\xE2\x80\xA9", 3, 0), 0);
  size_t len = 0;
  heap_text out(kelvor__dict_json(d.get(), 0, &len));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out.get(), len),
            "{\"a\":\"x\",\"b\":\"q\\\"\\n\",\"c\\u0001\":\"\\u2029\"}");
}

TEST(DictWriter, Redacted) {
  struct {
    std::string in, out;
  } rows[] = {
      {"{\"APIKey\":\"abc\",\"Name\":\"x\"}", "{\"APIKey\":\"***\",\"Name\":\"x\"}"},
      {"{\"APIKey\":\"\"}", "{\"APIKey\":\"\"}"},
      {"{\"Token\":null}", "{\"Token\":null}"},
      {"{\"UserPassword\":7,\"Port\":8096}", "{\"UserPassword\":\"***\",\"Port\":\"8096\"}"},
      {"{\"Config\":\"{\\\"token\\\":\\\"t\\\"}\",\"b\":\"{\\\"token\\\":\\\"\\\"}\"}",
       "{\"Config\":\"***\",\"b\":\"{\\\"token\\\":\\\"\\\"}\"}"},
  };
  for (const auto &r : rows) EXPECT_EQ(write(r.in, 1), r.out) << r.in;
  // Any non-zero flag redacts.
  EXPECT_EQ(write("{\"pwd\":\"p\"}", 42), "{\"pwd\":\"***\"}");
}

// Keys and values of every length up to 40 with one special byte sequence
// at each position (or none), in dictionaries small and large enough for the
// index, some values replaced in place by shorter ones: the text is the
// members in order, each piece escaped exactly by the table, plain and
// redacted, and the length is that of the text.
TEST(DictWriter, EveryLengthAndEscapePosition) {
  const std::string pieces[] = {
      "",         std::string("\0", 1), "\x1f", "\"",       "\\", "\n", "\xe2\x80\xa8",
      "\xe2\x80", "\xc2\x85",           "\xc2", "\xc3\xa9", "/"};
  for (size_t count : {size_t{1}, size_t{3}, size_t{40}}) {
    for (const std::string &piece : pieces) {
      for (size_t n = 0; n <= 40; ++n) {
        dict_guard d;
        std::vector<std::pair<std::string, std::string>> members;
        for (size_t i = 0; i < count; ++i) {
          size_t len = (n + i) % 41;
          std::string key(len, static_cast<char>('a' + i % 26));
          key.insert(key.size() * i / count, piece);
          key += std::to_string(i);
          if (i % 3 == 2) key = "Token" + key;  // a secret for the redacted text
          std::string val(n, 'v');
          val.insert(i % (n + 1), piece);
          if (i % 2 == 1) {
            // A longer value first, then the real one in its place.
            std::string longer = val + "padding-padding-padding-padding";
            ASSERT_EQ(
                kelvor__dict_set(d.get(), key.data(), key.size(), longer.data(), longer.size(), 0),
                0);
          }
          ASSERT_EQ(kelvor__dict_set(d.get(), key.data(), key.size(), val.data(), val.size(), 0),
                    0);
          members.emplace_back(key, val);
        }
        for (int redact : {0, 1}) {
          std::string expected = "{";
          for (const auto &[k, v] : members) {
            if (expected.size() > 1) expected += ',';
            bool hide = redact && !v.empty() && kelvor__is_secret_key(k.data(), k.size());
            expected += test::json_literal(k) + ":" + (hide ? "\"***\"" : test::json_literal(v));
          }
          expected += "}";
          size_t len = 0;
          heap_text out(kelvor__dict_json(d.get(), redact, &len));
          ASSERT_NE(out, nullptr);
          ASSERT_EQ(std::string(out.get(), len), expected)
              << "count " << count << " n " << n << " piece " << testing::PrintToString(piece);
          ASSERT_EQ(out.get()[len], '\0');
        }
      }
    }
  }
}

// Every allocation of the writer refused in turn: nothing but NULL (and the
// length left alone) until enough is granted, then the whole text.
TEST(DictWriter, OutOfMemoryReturnsNothing) {
  dict_guard d;
  // The escaped line feeds make the text half again as long as its bytes.
  std::string big = std::string(1000, 'x') + std::string(600, '\n');
  ASSERT_EQ(kelvor__dict_set(d.get(), "k", 1, big.data(), big.size(), 0), 0);
  bool written = false;
  for (long n = 0; n < 10 && !written; ++n) {
    size_t len = 99;
    char *out;
    {
      test::fail_from refuse(n);
      out = kelvor__dict_json(d.get(), 0, &len);
    }
    if (out == nullptr) {
      EXPECT_EQ(len, 99u) << n;
      continue;
    }
    written = true;
    EXPECT_GE(n, 2);  // the first buffer, and its growth for the escapes
    std::string lines;
    for (int i = 0; i < 600; ++i) lines += "\\n";
    EXPECT_EQ(std::string(out, len), "{\"k\":\"" + std::string(1000, 'x') + lines + "\"}");
    kelvor__free(out);
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(d->count, 1u);

  // A parsed text that needs no escape takes one allocation, of its size.
  const std::string plain = "{\"a\":\"" + std::string(300, 'x') + "\",\"b\":null}";
  dict_guard p;
  const char *msg = nullptr;
  ASSERT_EQ(kelvor__dict_parse(plain.data(), plain.size(), p.get(), &msg), 0) << msg;
  for (long n : {0L, 1L}) {
    size_t len = 99;
    char *out;
    {
      test::fail_from refuse(n);
      out = kelvor__dict_json(p.get(), 0, &len);
    }
    if (n == 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(len, 99u);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, len), plain);
    kelvor__free(out);
  }
}

}  // namespace
