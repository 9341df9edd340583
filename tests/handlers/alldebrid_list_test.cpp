// AllDebrid validate and list, called directly with a test transport.
#include <gtest/gtest.h>

#include <string>

#include "alldebrid_harness.h"

namespace {

using adtest::api_stub;
using adtest::error_of;
using adtest::kSettings;
using adtest::outcome;

outcome validate(api_stub &api, const char *settings = kSettings, int32_t cap = 4096) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_validate(api.io(), settings, out, c); }, cap);
}

outcome list(api_stub &api, const char *folder, int32_t cap = 4096,
             const char *settings = kSettings) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_list(api.io(), settings, folder, out, c); },
      cap);
}

TEST(AdValidate, AnswersTheEmptyObjectOnceTheKeyIsAccepted) {
  api_stub api;
  api.route(adtest::user_url(), adtest::ok("{\"user\":{\"username\":\"u\",\"isPremium\":true}}"));
  outcome r = validate(api);
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out, "{}");
  EXPECT_EQ(validate(api, kSettings, 3).out, "{}");
  // Too small for "{}": the buffer is not touched at all, after the request.
  r = validate(api, kSettings, 2);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, std::string(18, '#'));
  EXPECT_EQ(validate(api, kSettings, 0).out, std::string(16, '#'));
  EXPECT_EQ(api.requests(), 4u);
  EXPECT_TRUE(api.t.balanced());
}

TEST(AdValidateAndList, WithoutAKeyNothingIsSent) {
  for (const char *settings : {"{}", "{\"APIKey\":\"\"}", "{\"APIKey\":null}", "{APIKey}",
                               static_cast<const char *>(nullptr)}) {
    api_stub api;
    outcome v = validate(api, settings);
    EXPECT_EQ(v.rc, KELVOR_E_CONFIG);
    EXPECT_EQ(v.out, error_of("APIKey is empty"));
    // The key is checked before the folder argument.
    outcome l = list(api, "not-a-folder", 4096, settings);
    EXPECT_EQ(l.rc, KELVOR_E_CONFIG);
    EXPECT_EQ(l.out, error_of("APIKey is empty"));
    EXPECT_EQ(api.requests(), 0u);
  }
}

TEST(AdValidateAndList, RequestFailuresCarryTheirCodes) {
  struct {
    test::reply reply;
    int32_t code;
  } table[] = {
      {{0, 200, "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\"}}", nullptr},
       KELVOR_E_AUTH},
      {{0, 200, "{\"status\":\"error\",\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}", nullptr},
       KELVOR_E_NOTFOUND},
      {{0, 200, "{\"status\":\"error\",\"error\":{\"code\":\"LINK_HOST_NOT_SUPPORTED\"}}", nullptr},
       KELVOR_E_NOTFOUND},
      {{0, 200, "{\"status\":\"error\",\"error\":{\"code\":\"LINK_HOST_NOT_SUPPORTEDX\"}}",
        nullptr},
       KELVOR_E_PROTOCOL},
      {{0, 200, "{\"status\":\"error\"}", nullptr}, KELVOR_E_PROTOCOL},
      {{0, 200, "{\"status\":true}", nullptr}, KELVOR_E_PROTOCOL},
      {{0, 200, "[]", nullptr}, KELVOR_E_PROTOCOL},
      {{0, 200, "nope", nullptr}, KELVOR_E_PROTOCOL},
      {{0, 401, "{\"status\":\"success\",\"data\":{}}", nullptr}, KELVOR_E_AUTH},
      {{0, 429, nullptr, nullptr}, KELVOR_E_RATELIMIT},
      {{0, 503, "busy", nullptr}, KELVOR_E_NETWORK},
      {{-1, 0, nullptr, "connection refused"}, KELVOR_E_NETWORK},
  };
  for (auto &row : table) {
    api_stub api;
    api.t.fallback = row.reply;
    outcome v = validate(api);
    EXPECT_EQ(v.rc, row.code) << row.reply.body;
    EXPECT_EQ(v.out, error_of("user request failed"));
    outcome l = list(api, "");
    EXPECT_EQ(l.rc, row.code) << row.reply.body;
    EXPECT_EQ(l.out, error_of("magnet/status failed"));
    EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::user_url(), adtest::status_all_url()}));
    EXPECT_TRUE(api.t.balanced());
  }
}

// The magnets of the account as the status-of-all request answers them.
constexpr const char *kMagnets =
    "{\"magnets\":["
    "{\"id\":1,\"filename\":\"A\",\"size\":10,\"status\":\"Ready\",\"statusCode\":4,\"links\":["
    "{\"link\":\"https://host/f1\",\"filename\":\"f1.mkv\",\"size\":5},"
    "{\"link\":\"https://host/f2\",\"filename\":\"dir/f2.mkv\",\"size\":6},"
    "\"https://host/f3\","
    "{\"link\":\"https://host/f4\",\"filename\":\"f4.srt\"}]},"
    "{\"id\":2,\"filename\":\"\",\"size\":1},"
    "{\"id\":\"3\",\"filename\":\"C\",\"size\":1},"
    "{\"id\":4,\"filename\":\"D\",\"links\":[]},"
    "{\"id\":5,\"filename\":\"E/e\",\"size\":3,\"links\":["
    "{\"link\":\"\",\"filename\":\"e.mkv\",\"size\":2}]},"
    "[1],{},"
    "{\"id\":6,\"filename\":\"F\",\"size\":18446744073709551615}]}";

struct listing : ::testing::Test {
  api_stub api;
  void SetUp() override { api.route(adtest::status_all_url(), adtest::ok(kMagnets)); }
};

TEST_F(listing, RootShowsEveryUsableMagnetAsAFolder) {
  outcome r = list(api, "");
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out,
            "[{\"name\":\"A\",\"path\":\"/m1\",\"folder\":true,\"size\":10},"
            "{\"name\":\"D\",\"path\":\"/m4\",\"folder\":true,\"size\":-1},"
            "{\"name\":\"F\",\"path\":\"/m6\",\"folder\":true,\"size\":-1}]");
  EXPECT_EQ(list(api, nullptr).out, r.out);
  EXPECT_EQ(api.requests(), 2u);
  EXPECT_TRUE(api.t.balanced());
}

TEST_F(listing, MagnetFolderShowsItsFilesIndexedByTheirPlaceInLinks) {
  const std::string files =
      "[{\"name\":\"f1.mkv\",\"path\":\"/m1/0\",\"folder\":false,\"size\":5,"
      "\"locator\":\"https://host/f1\"},"
      "{\"name\":\"f4.srt\",\"path\":\"/m1/3\",\"folder\":false,\"size\":-1,"
      "\"locator\":\"https://host/f4\"}]";
  for (const char *folder : {"m1", "m 1", "m+1", "m01"}) {
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_OK) << folder;
    EXPECT_EQ(r.out, files) << folder;
  }
  // A magnet whose name holds a solidus is hidden at the root but can still
  // be listed; an empty link is kept.
  EXPECT_EQ(
      list(api, "m5").out,
      "[{\"name\":\"e.mkv\",\"path\":\"/m5/0\",\"folder\":false,\"size\":2,\"locator\":\"\"}]");
  EXPECT_EQ(list(api, "m4").out, "[]");
  EXPECT_EQ(list(api, "m6").out, "[]");
  EXPECT_TRUE(api.t.balanced());
}

TEST_F(listing, UnknownMagnetsAndBadFolderArguments) {
  // Ids that no usable magnet has: after the request.
  for (const char *folder : {"m9", "m2", "m3", "m0"}) {
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << folder;
    EXPECT_EQ(r.out, error_of("no such folder")) << folder;
  }
  EXPECT_EQ(api.requests(), 4u);
  // Arguments that name no magnet at all: before any request.
  for (const char *folder : {"x", "m", "M1", "m-1", "m1 ", "m1/0", "/m1", "m ", "m0x1", "m1.0",
                             "kelvor-conformance-missing-folder", "m99999999999999999999"}) {
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << folder;
    EXPECT_EQ(r.out, error_of("no such folder")) << folder;
  }
  EXPECT_EQ(api.requests(), 4u);
  EXPECT_TRUE(api.t.balanced());
}

TEST(AdList, MagnetZeroAndMagnetsSharingAnId) {
  api_stub api;
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":0,\"filename\":\"Z\",\"links\":["
                       "{\"link\":\"a\",\"filename\":\"a\",\"size\":1}]},"
                       "{\"id\":0,\"filename\":\"Y\",\"links\":[{},"
                       "{\"link\":\"b\",\"filename\":\"b\",\"size\":2}]}]}"));
  outcome r = list(api, "m0");
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out,
            "[{\"name\":\"a\",\"path\":\"/m0/0\",\"folder\":false,\"size\":1,\"locator\":\"a\"},"
            "{\"name\":\"b\",\"path\":\"/m0/1\",\"folder\":false,\"size\":2,\"locator\":\"b\"}]");
}

TEST(AdList, PayloadWithoutAMagnetsArray) {
  for (const char *data : {"{\"magnets\":{}}", "{}", "{\"magnet\":[]}", "[]", "null", "\"x\""}) {
    api_stub api;
    api.route(adtest::status_all_url(), adtest::ok(data));
    outcome r = list(api, "");
    EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << data;
    EXPECT_EQ(r.out, error_of("magnets is not an array")) << data;
  }
  api_stub api;
  api.route(adtest::status_all_url(), "{\"status\":\"success\"}");
  EXPECT_EQ(list(api, "").out, error_of("magnets is not an array"));

  api.route(adtest::status_all_url(), adtest::ok("{\"magnets\":[]}"));
  EXPECT_EQ(list(api, "").out, "[]");
  EXPECT_EQ(list(api, "m1").out, error_of("no such folder"));
}

TEST(AdList, AnswerIsHandedOverWholeOrNotAtAll) {
  api_stub api;
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":42,\"filename\":\"N\",\"size\":700}]}"));
  const std::string want = "[{\"name\":\"N\",\"path\":\"/m42\",\"folder\":true,\"size\":700}]";
  const int32_t fit = static_cast<int32_t>(want.size()) + 1;
  EXPECT_EQ(list(api, "", fit).out, want);
  outcome r = list(api, "", fit - 1);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, "");
}

TEST(AdList, NamesAreWrittenAsJsonStrings) {
  api_stub api;
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":7,\"filename\":\"a\\\"b\\\\c\\u00e9\\u0001\"}]}"));
  EXPECT_EQ(list(api, "").out,
            "[{\"name\":\"a\\\"b\\\\c\xc3\xa9\\u0001\",\"path\":\"/m7\",\"folder\":true,"
            "\"size\":-1}]");
}

}  // namespace
