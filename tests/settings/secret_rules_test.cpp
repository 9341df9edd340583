#include <gtest/gtest.h>

#include <string>

#include "support/fail_alloc.h"
#include "base/status.h"
#include "kelvor.h"
#include "settings/kelvor_json.h"

namespace {

bool key_secret(const std::string &k) { return kelvor__is_secret_key(k.data(), k.size()) == 1; }
bool hides(const std::string &v) { return kelvor__value_hides_secret(v.data(), v.size()) == 1; }

TEST(SecretKey, Classification) {
  for (const char *k : {"APIKey", "api_key", "Api_Key", "ServerKey", "Key", "PWD", "Authorization",
                        "Cookie", "Password", "UserPassword", "passwd", "PassCode", "ClientSecret",
                        "RefreshToken", "AccessTokenExpiry", "TOKEN", "mysecretvalue"})
    EXPECT_TRUE(key_secret(k)) << k;
  for (const char *k : {"X-Api-Key", "DeviceKey", "Keys", "PwdHint", "Cookies", "AuthorizationUrl",
                        "Username", "RuntimeType", "ServerUrl", "", "tok en", "pass"})
    EXPECT_FALSE(key_secret(k)) << k;
  EXPECT_EQ(kelvor__is_secret_key(nullptr, 5), 0);
  // Only ASCII letters fold: an accented capital is not its small letter.
  EXPECT_TRUE(key_secret("T\xc3\xa9token"));
  EXPECT_FALSE(
      key_secret("S\xc3\x89"
                 "CRET"));  // SÉCRET
  EXPECT_FALSE(
      key_secret("s\xc3\xa9"
                 "cret"));  // sécret
  // Lengths are authoritative; a NUL byte is an ordinary byte.
  EXPECT_FALSE(key_secret(std::string("key\0", 4)));
  EXPECT_TRUE(key_secret(std::string("x\0token", 7)));
}

TEST(SecretKey, ExportIsAPureQuery) {
  kelvor__begin_frame();
  kelvor__fail(-5, "earlier failure");
  ASSERT_EQ(kelvor__set_result("r", 1), 0);
  EXPECT_EQ(kelvor_is_secret_key(nullptr), 0);
  EXPECT_EQ(kelvor_is_secret_key("apikey"), 1);
  EXPECT_EQ(kelvor_is_secret_key("Name"), 0);
  EXPECT_EQ(kelvor_last_code(), -5);
  EXPECT_STREQ(kelvor_last_error(), "earlier failure");
  EXPECT_STREQ(kelvor_result(), "r");
  kelvor__begin_frame();
}

TEST(SecretValue, ObjectTexts) {
  EXPECT_TRUE(hides("{\"token\":\"abc\"}"));
  EXPECT_TRUE(hides("  \n{\"Name\":\"n\",\"ApiKey\":5}"));
  EXPECT_FALSE(hides("{\"token\":\"\"}"));
  EXPECT_FALSE(hides("{\"token\":null}"));
  EXPECT_FALSE(hides("{}"));
  EXPECT_FALSE(hides("{\"Name\":\"token secret password\"}"));  // parsed: only keys count
  EXPECT_FALSE(hides("plain text mentioning token"));
  EXPECT_FALSE(hides("{"));  // shorter than 2 bytes
  EXPECT_FALSE(hides("   "));
  EXPECT_FALSE(hides(""));
  EXPECT_EQ(kelvor__value_hides_secret(nullptr, 10), 0);
  // Does not parse: the textual fallback decides.
  EXPECT_TRUE(hides("{\"list\":[1,2],\"password\":\"p\"}"));
  EXPECT_TRUE(hides("{\"a\":[],\"KEY\":1}"));
  EXPECT_TRUE(hides("{\"a\":[\"APIKEY\"]}"));
  EXPECT_FALSE(hides("{\"list\":[1,2],\"name\":\"n\"}"));
  EXPECT_FALSE(hides("{\"a\":[],\"pwd\":\"p\"}"));  // pwd is not a fallback word
  // A member holding another object text is judged by its key only.
  EXPECT_FALSE(hides("{\"inner\":\"{\\\"token\\\":\\\"t\\\"}\"}"));
  EXPECT_TRUE(hides("{\"secret\":\"{\\\"a\\\":\\\"b\\\"}\"}"));
}

TEST(SecretValue, UnreadableForLackOfMemoryCountsAsSecret) {
  // pwd is no fallback word, so without memory the members are unknown.
  test::fail_from refuse(0);
  EXPECT_TRUE(hides("{\"pwd\":\"p\"}"));
}

}  // namespace
