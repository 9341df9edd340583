#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "base/alloc.h"
#include "kelvor.h"
#include "settings/kelvor_json.h"

namespace {

const std::set<std::string> k_messages = {
    "settings are NULL",
    "settings too large",
    "settings are not valid UTF-8",
    "settings are empty (no dictionary)",
    "settings must be a JSON object",
    "expected a quoted key",
    "unterminated string",
    "bad escape",
    "bad \\u escape",
    "out of memory",
    "expected ':'",
    "expected a value",
    "bad number",
    "nested object/array values are not settings (C# throws too)",
    "bad value",
    "too many keys or out of memory",
    "expected ',' or '}'",
    "trailing characters after the settings object",
};

// Mutated and truncated settings texts, parsed from a heap copy of exactly
// their length (so a read past the end shows under the sanitizer build): each
// gives a dictionary whose canonical text parses back to the same text, or
// one of the parser's messages. Scrubbing with the parsed dictionary works,
// and a view parse of the same bytes gives the same canonical text.
TEST(BadInput, MutatedDocuments) {
  const std::string seeds[] = {
      "{\"RuntimeType\":\"JELLYFIN\",\"APIKey\":\"ab\\u00e9\\ud83d\\ude00\",\"Port\":-1.5e3}",
      "{\"Config\":\"{\\\"token\\\":\\\"t\\\\n\\\"}\",\"x\":null,\"y\":true,\"z\":false}",
      " { \"a\\\"\" : \"\\u0000\\t\\\\\" , \"\" : 0 } ",
  };
  const char alphabet[] = "{}[]\":,\\u0123456789abcdefEe.+-tnl \t\n\xc3\xa9\xe2\x80\xa8\xff";
  std::mt19937 rng(1234);
  int parsed = 0;
  for (const auto &seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string s = seed;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0: s[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
          case 1: s.erase(at, 1); break;
          case 2: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
          default: s.resize(at); break;
        }
      }
      kelvor::heap_text copy(static_cast<char *>(kelvor__malloc(s.size() == 0 ? 1 : s.size())));
      if (!s.empty()) std::memcpy(copy.get(), s.data(), s.size());
      kelvor::dict_guard d;
      const char *msg = nullptr;
      if (kelvor__dict_parse(copy.get(), s.size(), d.get(), &msg) != 0) {
        EXPECT_TRUE(k_messages.count(msg)) << msg;
        EXPECT_EQ(d->count, 0u);
        continue;
      }
      ++parsed;
      size_t len = 0;
      kelvor::heap_text canon(kelvor__dict_json(d.get(), 0, &len));
      ASSERT_NE(canon, nullptr);
      kelvor::dict_guard back;
      ASSERT_EQ(kelvor__dict_parse(canon.get(), len, back.get(), &msg), 0) << canon.get();
      kelvor::heap_text again(kelvor__dict_json(back.get(), 0, &len));
      EXPECT_STREQ(again.get(), canon.get());
      kelvor::heap_text scrubbed(kelvor__scrub(s.c_str(), d.get()));
      EXPECT_NE(scrubbed, nullptr);
      // The view parse of the same bytes writes the same text.
      kelvor::dict_guard view;
      ASSERT_EQ(kelvor__dict_parse_view(copy.get(), s.size(), view.get(), &msg), 0);
      kelvor::heap_text from_view(kelvor__dict_json(view.get(), 0, &len));
      ASSERT_NE(from_view, nullptr);
      EXPECT_STREQ(from_view.get(), canon.get());
    }
  }
  EXPECT_GT(parsed, 100);  // the mutations reach the success path too
}

TEST(BadInput, ExportsAnswerEveryText) {
  const char *texts[] = {"",
                         "{",
                         "\"",
                         "{\"a\":\"\\",
                         "{\"a\":\"\\u",
                         "{\"a\":\"\\ud800\\u",
                         "{\"a\":1e",
                         "\xf4",
                         "{\"\xed\xa0\x80\":1}",
                         "{\"a\":\"b\"}}"};
  for (const char *t : texts) {
    EXPECT_EQ(kelvor_settings_normalize(t), -8) << t;
    EXPECT_NE(std::string(kelvor_last_error()).rfind("normalize: ", 0), std::string::npos);
    EXPECT_EQ(kelvor_scrub(t, t), -8);
    EXPECT_EQ(kelvor_scrub(t, "{\"Token\":\"\\\"\\\\\"}"), 0);
  }
}

}  // namespace
