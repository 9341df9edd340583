// The AllDebrid operations when memory runs out at each of their allocations
// in turn: every call still returns, releases what it holds (the sanitizer
// build checks for leaks), gives every transport text back, never sends more
// requests than its sequence has, and succeeds once nothing fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alldebrid_harness.h"
#include "support/fail_alloc.h"

namespace {

using adtest::api_stub;

void walk(api_stub &api, size_t requests,
          const std::function<int32_t(const kelvor_io *, char *, int32_t)> &op) {
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 10000) << "never succeeded";
    size_t before = api.requests();
    std::string buf(4096, '#');
    int32_t rc;
    bool fired;
    {
      test::fail_nth_alloc fail(n);
      rc = op(api.io(), buf.data(), static_cast<int32_t>(buf.size()));
      fired = fail.fired();
    }
    EXPECT_LE(api.requests() - before, requests) << n;
    EXPECT_TRUE(api.t.balanced()) << n;
    if (rc != KELVOR_OK) {
      std::string out(buf.c_str());
      EXPECT_TRUE(out.empty() || out.rfind("{\"error\":\"", 0) == 0) << n << ": " << out;
    }
    if (!fired) {
      EXPECT_EQ(rc, KELVOR_OK) << buf.c_str();
      return;
    }
  }
}

TEST(AllDebridMemory, EveryOperationSurvivesEachFailedAllocation) {
  api_stub api;
  api.route(adtest::user_url(), adtest::ok("{\"user\":{}}"));
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":1,\"filename\":\"A\",\"size\":5}]}"));
  // Trees nested deeper than the walk's inline levels, so that entering a
  // folder allocates too.
  std::string tree = "{\"n\":\"f\",\"s\":5,\"l\":\"L\"}";
  for (int i = 0; i < 40; ++i) tree = "{\"n\":\"d\",\"e\":[" + tree + "]}";
  api.route(adtest::files_url("1"), adtest::files_of("{\"id\":\"1\",\"files\":[" + tree + "]}"));
  api.route(adtest::upload_url("magnet%3A%3Fxt%3D1"),
            adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}"));
  api.route(adtest::files_url("7"), adtest::files_of("{\"id\":7,\"files\":[" + tree + "]}"));
  api.route(adtest::unlock_url("L"), adtest::ok("{\"link\":\"U\",\"filename\":\"f\"}"));
  const char *s = adtest::k_settings;

  walk(api, 1, [&](const kelvor_io *io, char *out, int32_t cap) {
    return kelvor::ad_validate(io, s, out, cap);
  });
  walk(api, 1, [&](const kelvor_io *io, char *out, int32_t cap) {
    return kelvor::ad_list(io, s, "", out, cap);
  });
  walk(api, 1, [&](const kelvor_io *io, char *out, int32_t cap) {
    return kelvor::ad_list(io, s, "m1", out, cap);
  });
  walk(api, 1, [&](const kelvor_io *io, char *out, int32_t cap) {
    return kelvor::ad_stream(io, s, "{\"locator\":\"L\"}", out, cap);
  });
  walk(api, 3, [&](const kelvor_io *io, char *out, int32_t cap) {
    return kelvor::ad_download(io, s, "{\"Link\":\"magnet:?xt=1\"}", out, cap);
  });
}

}  // namespace
