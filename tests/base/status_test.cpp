#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/status.h"
#include "kelvor.h"

namespace {

TEST(Status, TextsOfEveryCode) {
  const char *expected[] = {
      "ok",       "auth",          "not found",     "rate limited", "network",
      "protocol", "not supported", "write refused", "config",       "buffer too small"};
  for (int32_t code = 0; code >= -9; --code) EXPECT_STREQ(kelvor_strerror(code), expected[-code]);
  EXPECT_STREQ(kelvor_strerror(-10), "unknown");
  EXPECT_STREQ(kelvor_strerror(1), "unknown");
  EXPECT_STREQ(kelvor_strerror(INT32_MIN), "unknown");
}

TEST(Status, VersionQueries) {
  EXPECT_STREQ(kelvor_version(), "1.2.0");
  EXPECT_STREQ(kelvor_version(), KELVOR_VERSION_STRING);
  EXPECT_EQ(kelvor_abi_version(), KELVOR_ABI_VERSION);
  EXPECT_EQ(kelvor_abi_version(), 1);
}

TEST(Status, ErrorTextIsCutAt1023Bytes) {
  std::string arg(2000, 'x');
  EXPECT_EQ(kelvor__fail(-5, "p: %s", arg.c_str()), -5);
  EXPECT_EQ(kelvor_last_code(), -5);
  EXPECT_EQ(std::string(kelvor_last_error()).size(), 1023u);
  // A code outside the table is stored as it is.
  kelvor__fail(42, "x");
  EXPECT_EQ(kelvor_last_code(), 42);
  kelvor__clear_error();
  EXPECT_EQ(kelvor_last_code(), 0);
  EXPECT_STREQ(kelvor_last_error(), "");
}

TEST(Status, ResultHoldsNulBytesAndLength) {
  kelvor__begin_frame();
  ASSERT_EQ(kelvor__set_result("a\0b", 3), 0);
  EXPECT_EQ(kelvor_result_len(), 3);
  EXPECT_EQ(std::string(kelvor_result(), 3), std::string("a\0b", 3));
  kelvor__begin_frame();
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_result_len(), 0);
}

// Results stored without a frame: eight retired results survive, the ninth
// result stored after a pointer frees it. A frame retires the current one
// and frees it at the frame after. (Use-after-free here would show under
// AddressSanitizer.)
TEST(Status, RetiredResultsLifetime) {
  kelvor__begin_frame();
  kelvor__begin_frame();
  const long long base = kelvor__alloc_live();
  const char *first = nullptr;
  std::vector<const char *> ptrs;
  for (int i = 0; i < 9; ++i) {
    std::string s = "result " + std::to_string(i);
    ASSERT_EQ(kelvor__set_result(s.data(), s.size()), 0);
    ptrs.push_back(kelvor_result());
  }
  first = ptrs[0];
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::string(ptrs[i]), "result " + std::to_string(i));
  EXPECT_STREQ(first, "result 0");
  // One current and eight retired results are alive; the tenth store frees
  // the oldest, so the count of live blocks stays at nine.
  EXPECT_EQ(kelvor__alloc_live() - base, 9);
  ASSERT_EQ(kelvor__set_result("tenth", 5), 0);
  EXPECT_EQ(kelvor__alloc_live() - base, 9);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(std::string(ptrs[i]), "result " + std::to_string(i));
  ASSERT_EQ(kelvor__set_result("result 8", 8), 0);  // frees the second result

  const char *kept = kelvor_result();
  kelvor__begin_frame();  // retires "result 8"
  EXPECT_STREQ(kept, "result 8");
  EXPECT_STREQ(kelvor_result(), "");
  ASSERT_EQ(kelvor__set_result("next", 4), 0);
  EXPECT_STREQ(kept, "result 8");
  kelvor__begin_frame();  // frees "result 8", retires "next"
  EXPECT_EQ(kelvor__alloc_live() - base, 1);
  kelvor__begin_frame();
  EXPECT_EQ(kelvor__alloc_live(), base);
}

}  // namespace
