// The shared headers, as the library and the tool both read them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kelvor.h"
#include "shared/folder_argument.h"
#include "shared/hex_digit.h"
#include "shared/runner_secret_words.h"
#include "shared/status_table.h"
#include "shared/utf8_sequence.h"

namespace {

TEST(SharedStatus, NamesAndTextsOfEveryCodeAndNoneOutside) {
  const char *names[] = {"OK",         "E_AUTH",         "E_NOTFOUND", "E_RATELIMIT", "E_NETWORK",
                         "E_PROTOCOL", "E_NOTSUPPORTED", "E_WRITE",    "E_CONFIG",    "E_BUFFER"};
  for (int32_t code = 0; code >= -9; --code) {
    EXPECT_STREQ(kelvor::status_name(code), names[-code]);
    // The library's text function reads the same row.
    EXPECT_STREQ(kelvor::status_text(code), kelvor_strerror(code));
  }
  for (int32_t code : {1, -10, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(kelvor::status_name(code), nullptr) << code;
    EXPECT_EQ(kelvor::status_text(code), nullptr) << code;
  }
}

TEST(SharedUtf8, SequenceLengthAtEachBoundary) {
  struct row {
    std::string_view bytes;
    size_t length;
  };
  const row rows[] = {
      {"A", 1},
      {std::string_view("\0", 1), 1},
      {"\x7F", 1},
      {"\x80", 0},      // stray continuation byte
      {"\xC1\xBF", 0},  // overlong two-byte lead
      {"\xC2\x80", 2},
      {"\xDF\xBF", 2},
      {"\xC2", 0},          // cut short by the end
      {"\xC2\x41", 0},      // not a continuation byte
      {"\xE0\x9F\xBF", 0},  // overlong three-byte form
      {"\xE0\xA0\x80", 3},
      {"\xED\x9F\xBF", 3},  // U+D7FF
      {"\xED\xA0\x80", 0},  // U+D800, a surrogate
      {"\xEF\xBF\xBF", 3},
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xF0\x90\x80", 0},  // cut short by the end
  };
  for (const row &r : rows) {
    const auto *p = reinterpret_cast<const unsigned char *>(r.bytes.data());
    EXPECT_EQ(kelvor::utf8_sequence_length(p, r.bytes.size()), r.length)
        << testing::PrintToString(std::string(r.bytes));
  }
}

TEST(SharedHex, DigitsOfBothCasesAndNothingElse) {
  for (int c = 0; c < 256; ++c) {
    int expect = -1;
    if (c >= '0' && c <= '9') expect = c - '0';
    if (c >= 'a' && c <= 'f') expect = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expect = c - 'A' + 10;
    EXPECT_EQ(kelvor::hex_digit(static_cast<unsigned char>(c)), expect) << c;
    EXPECT_EQ(kelvor::is_hex_digit(static_cast<char>(c)), expect >= 0) << c;
  }
}

TEST(SharedFolderArgument, DropsOneLeadingSlashOnly) {
  EXPECT_EQ(kelvor::drop_leading_slash("/f1"), "f1");
  EXPECT_EQ(kelvor::drop_leading_slash("f1"), "f1");
  EXPECT_EQ(kelvor::drop_leading_slash("//f1"), "/f1");
  EXPECT_EQ(kelvor::drop_leading_slash("/"), "");
  EXPECT_EQ(kelvor::drop_leading_slash(""), "");
  EXPECT_EQ(kelvor::drop_leading_slash("f1/"), "f1/");
}

TEST(SharedSecretWords, RunnerRuleDiffersFromTheLibrarysBothWays) {
  // The runner's words, anywhere in the key and in any letter case.
  for (const char *key : {"Password", "clientSECRET", "AccessToken", "APIKey", "api_key",
                          "ServerKey", "Passcode", "UserApiKey"}) {
    EXPECT_TRUE(kelvor::runner_secret_key(key)) << key;
    EXPECT_EQ(kelvor_is_secret_key(key) == 1, std::string_view(key) != "UserApiKey") << key;
  }
  // Keys only the library's rule masks, and keys neither does.
  for (const char *key : {"passwd", "pwd", "Cookie", "Authorization", "key"}) {
    EXPECT_FALSE(kelvor::runner_secret_key(key)) << key;
    EXPECT_EQ(kelvor_is_secret_key(key), 1) << key;
  }
  for (const char *key : {"", "ServerUrl", "pass", "tok"})
    EXPECT_FALSE(kelvor::runner_secret_key(key)) << key;
}

}  // namespace
