#include <gtest/gtest.h>

#include <string>

#include "kelvor.h"

namespace {

int32_t v(const kelvor_io *, const char *, char *, int32_t) { return KELVOR_OK; }

class Route : public ::testing::Test {
 protected:
  void SetUp() override { kelvor_reset(); }
  void TearDown() override { kelvor_reset(); }
};

TEST_F(Route, AnswersWithTheMatchingIndices) {
  kelvor_handler a{"A", 0x20, v, nullptr, nullptr, nullptr},
      b{"B", 0x20, v, nullptr, nullptr, nullptr},
      od{"ONEDRIVE", 0x20, v, nullptr, nullptr, nullptr},
      b2{"B", 0x20, v, nullptr, nullptr, nullptr};
  kelvor_register(&a);
  kelvor_register(&b);
  kelvor_register(&od);
  kelvor_register(&a);  // refused duplicate, changes nothing
  kelvor_register(&b2);

  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"B\"}"), 2);
  EXPECT_STREQ(kelvor_result(),
               "{\"runtime_type\":\"B\",\"matched\":\"B\",\"alias\":false,\"handlers\":[1,3]}");
  EXPECT_EQ(kelvor_last_code(), 0);

  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"ONEDRIVEB\"}"), 1);
  EXPECT_STREQ(
      kelvor_result(),
      "{\"runtime_type\":\"ONEDRIVEB\",\"matched\":\"ONEDRIVE\",\"alias\":true,\"handlers\":[2]}");

  // Names are compared byte for byte: "B" and a NUL is not "B", and the
  // answer names the whole value.
  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"B\\u0000\"}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: no handler registered for this RuntimeType");
  EXPECT_EQ(std::string(kelvor_result(), kelvor_result_len()),
            "{\"runtime_type\":\"B\\u0000\",\"matched\":null,\"alias\":false,\"handlers\":[]}");
}

TEST_F(Route, Failures) {
  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"ONEDRIVEB\"}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: no handler registered for this RuntimeType");
  EXPECT_STREQ(kelvor_result(),
               "{\"runtime_type\":\"ONEDRIVEB\",\"matched\":null,\"alias\":false,\"handlers\":[]}");

  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"a\\\"b\\u0001\"}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(
      kelvor_result(),
      "{\"runtime_type\":\"a\\\"b\\u0001\",\"matched\":null,\"alias\":false,\"handlers\":[]}");

  EXPECT_EQ(kelvor_route("[1]"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: settings: settings must be a JSON object");
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_route(nullptr), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: settings: settings are NULL");
  EXPECT_EQ(kelvor_route("{\"RuntimeType\":\"\"}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: settings have no RuntimeType");

  // No length limit here: a long runtime type just matches nothing.
  std::string long_rt = "{\"RuntimeType\":\"" + std::string(100, 'x') + "\"}";
  EXPECT_EQ(kelvor_route(long_rt.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "route: no handler registered for this RuntimeType");
}

}  // namespace
