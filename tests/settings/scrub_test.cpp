#include <gtest/gtest.h>

#include <string>

#include "support/fail_alloc.h"
#include "base/alloc.h"
#include "kelvor.h"
#include "settings/kelvor_json.h"

namespace {

using kelvor::dict_guard;
using kelvor::heap_text;

// Scrubs text with the settings document (JSON text).
std::string scrub(const std::string &text, const std::string &settings) {
  dict_guard d;
  const char *msg = nullptr;
  EXPECT_EQ(kelvor__dict_parse(settings.data(), settings.size(), d.get(), &msg), 0) << msg;
  heap_text out(kelvor__scrub(text.c_str(), d.get()));
  EXPECT_NE(out, nullptr);
  return out ? std::string(out.get()) : "(null)";
}

TEST(Scrub, ReplacesSecretValuesAndTheirForms) {
  struct {
    const char *settings, *text, *out;
  } rows[] = {
      {"{\"APIKey\":\"abc123\"}", "key=abc123&x=1", "key=***&x=1"},
      {"{\"APIKey\":\"abc123\"}", "ABC123", "ABC123"},
      {"{\"Name\":\"abc123\"}", "abc123", "abc123"},
      {"{\"APIKey\":\"p w/x\"}", "p w/x", "***"},
      {"{\"APIKey\":\"p w/x\"}", "u?k=p%20w%2Fx", "u?k=***"},
      {"{\"APIKey\":\"\xc3\xa9t\xc3\xa9\"}", "%C3%A9t%C3%A9", "***"},
      {"{\"Token\":\"a\\\"b\"}", "a\\\"b and a\"b", "*** and ***"},
      {"{\"Token\":\"l1\\nl2\"}", "l1\\nl2", "***"},
      {"{\"APIKey\":\"ab\"}", "ab", "ab"},
      {"{\"APIKey\":\"aaa\"}", "aaaa", "***a"},
      {"{\"APIKey\":\"aaa\"}", "aaaaaaa", "******a"},
      {"{\"Token\":\"abcdef\",\"APIKey\":\"abc\"}", "abcdef", "***"},
      {"{\"APIKey\":\"abc\",\"Token\":\"abcdef\"}", "abcdef", "***def"},
      {"{\"Password\":\"\",\"Token\":null}", "text", "text"},
      {"{\"Password\":1234}", "pin 1234", "pin ***"},
      {"{\"Password\":\"\\u0000abc\"}", "abc", "abc"},  // a value holding NUL is skipped
      {"{\"APIKey\":\"secret\"}", "", ""},
      // Lower-case percent-encoding and the JSON form with every solidus as \/.
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "k=Xk%2f9q%2bZz", "k=***"},
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "k=Xk%2F9q%2BZz", "k=***"},
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "{\"key\":\"Xk\\/9q+Zz\"}", "{\"key\":\"***\"}"},
      {"{\"APIKey\":\"a/\\\"b\"}", "a\\/\\\"b", "***"},
      // Mixed hex case, JSON-escaped then percent-encoded, percent-encoded
      // twice, form encoding.
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "k=Xk%2f9q%2BZz", "k=***"},
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "k=Xk%5C%2F9q%2BZz", "k=***"},
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "k=Xk%252F9q%252bZz", "k=***"},
      {"{\"APIKey\":\"p w/x\"}", "k=p+w%2Fx", "k=***"},
      // \uXXXX of non-ASCII characters (json.dumps, System.Text.Json) and
      // of ASCII ones (System.Text.Json's \u002B for "+").
      {"{\"APIKey\":\"p\u00e4ssw\u00f6rd1\"}", "{\"e\":\"p\\u00e4ssw\\u00f6rd1\"}",
       "{\"e\":\"***\"}"},
      {"{\"APIKey\":\"p\u00e4ssw\u00f6rd1\"}", "p\\u00E4ssw\\u00F6rd1", "***"},
      {"{\"APIKey\":\"Xk/9q+Zz\"}", "Xk\\u002F9q\\u002bZz", "***"},
      {"{\"APIKey\":\"\xf0\x9f\x98\x80key!\"}", "\\uD83D\\uDE00key!", "***"},
      // The hex digits of the bytes, either case.
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "586B2F39715A3777334C6D5032764238", "***"},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "586b2f39715a3777334c6d5032764238", "***"},
      // Base64 at each byte alignment, standard and URL-safe, ending with or
      // without padding or going on (an HTTP Basic "user:key").
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "WGsvOXFaN3czTG1QMnZCOA==", "***"},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "WGsvOXFaN3czTG1QMnZCOA", "***"},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}",
       "Basic YW5hOlhrLzlxWjd3M0xtUDJ2Qjg=", "Basic YW5hOlhr***"},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}",
       "YW5hOlhrLzlxWjd3M0xtUDJ2QjhAaG9zdA==", "YW5hOlhr***QjhAaG9zdA=="},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "dTpYay85cVo3dzNMbVAydkI4", "dTpY***"},
      {"{\"APIKey\":\"Xk/9qZ7w3LmP2vB8\"}", "YWJYay85cVo3dzNMbVAydkI4eno=", "YWJY***eno="},
      // Any byte percent-encoded is the secret still, whoever encoded it.
      {"{\"APIKey\":\"abc123\"}", "abc%31%32%33", "***"},
  };
  for (const auto &r : rows)
    EXPECT_EQ(scrub(r.text, r.settings), r.out) << r.settings << " / " << r.text;
}

TEST(Scrub, ObjectTextValuesAreOpened) {
  const std::string config = "{\"Config\":\"{\\\"token\\\":\\\"tok123\\\"}\"}";
  // The value hides a secret, so the whole value goes first, then the
  // secret inside it wherever it occurs on its own.
  EXPECT_EQ(scrub("cfg={\"token\":\"tok123\"} t=tok123", config), "cfg=*** t=***");
  // With a blank before the brace the value still hides a secret, but it is
  // not opened.
  const std::string spaced = "{\"Config\":\" {\\\"token\\\":\\\"tok123\\\"}\"}";
  EXPECT_EQ(scrub("cfg= {\"token\":\"tok123\"} t=tok123", spaced), "cfg=*** t=tok123");
  // Deeper objects are opened too when the outer key is secret.
  const std::string deep =
      "{\"Secret\":\"{\\\"Inner\\\":\\\"{\\\\\\\"pwd\\\\\\\":\\\\\\\"deep42\\\\\\\"}\\\"}\"}";
  EXPECT_EQ(scrub("x deep42 y", deep), "x *** y");
  // A value that does not parse is not opened.
  const std::string broken = "{\"Config\":\"{\\\"token\\\":[\\\"tok999\\\"]}\"}";
  EXPECT_EQ(scrub("tok999", broken), "tok999");
}

TEST(Scrub, AbsentInputs) {
  heap_text copy(kelvor__scrub("abc123", nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy.get(), "abc123");
  dict_guard d;
  heap_text empty(kelvor__scrub(nullptr, d.get()));
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), "");
}

// Every allocation refused in turn: the scrub returns nothing, or the fully
// scrubbed text; never a text with a replacement left out.
TEST(Scrub, MemoryFailureReturnsNothing) {
  const std::string settings =
      "{\"APIKey\":\"p w/x\",\"Config\":\"{\\\"token\\\":\\\"tok123\\\"}\"}";
  const std::string text = "a=p w/x b=p%20w%2Fx c=tok123";
  dict_guard d;
  const char *msg = nullptr;
  ASSERT_EQ(kelvor__dict_parse(settings.data(), settings.size(), d.get(), &msg), 0);
  bool done = false;
  for (long n = 0; n < 200 && !done; ++n) {
    char *out;
    {
      test::fail_from refuse(n);
      out = kelvor__scrub(text.c_str(), d.get());
    }
    if (out != nullptr) {
      EXPECT_STREQ(out, "a=*** b=*** c=***") << n;
      done = true;
    }
    kelvor__free(out);
  }
  EXPECT_TRUE(done);
}

TEST(ScrubExport, ResultAndErrors) {
  EXPECT_EQ(kelvor_scrub("key=abc123", "{\"APIKey\":\"abc123\"}"), 0);
  EXPECT_STREQ(kelvor_result(), "key=***");
  EXPECT_EQ(kelvor_result_len(), 7);
  EXPECT_EQ(kelvor_scrub(nullptr, "{}"), 0);
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_result_len(), 0);
  EXPECT_EQ(kelvor_scrub("x", nullptr), -8);
  EXPECT_EQ(kelvor_last_code(), -8);
  EXPECT_STREQ(kelvor_last_error(), "scrub: settings are NULL");
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_scrub("x", "[]"), -8);
  EXPECT_STREQ(kelvor_last_error(), "scrub: settings must be a JSON object");
  // The next call opens a frame: status cleared.
  EXPECT_EQ(kelvor_scrub("x", "{}"), 0);
  EXPECT_EQ(kelvor_last_code(), 0);
  EXPECT_STREQ(kelvor_last_error(), "");
}

TEST(ScrubExport, OutOfMemory) {
  // Walk the budget up: first the settings parse runs out (its message behind
  // the label), then the scrub itself ("out of memory"), then it succeeds.
  bool parse_oom = false, scrub_oom = false, ok = false;
  for (long n = 0; n < 100 && !ok; ++n) {
    int32_t rc;
    {
      test::fail_from refuse(n);
      rc = kelvor_scrub("abc123", "{\"APIKey\":\"abc123\"}");
    }
    std::string err = kelvor_last_error();
    if (rc == 0) {
      ok = true;
      EXPECT_STREQ(kelvor_result(), "***");
      continue;
    }
    EXPECT_EQ(rc, -8);
    EXPECT_STREQ(kelvor_result(), "");
    if (err == "scrub: out of memory" || err == "scrub: too many keys or out of memory") {
      EXPECT_FALSE(scrub_oom) << "parse failure after a scrub failure";
      parse_oom = true;
    } else {
      EXPECT_EQ(err, "out of memory");
      scrub_oom = true;
    }
  }
  EXPECT_TRUE(parse_oom);
  EXPECT_TRUE(scrub_oom);
  EXPECT_TRUE(ok);
}

}  // namespace
