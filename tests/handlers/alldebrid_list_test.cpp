// AllDebrid validate and list, called directly with a test transport.
#include <gtest/gtest.h>

#include <string>

#include "alldebrid_harness.h"

namespace {

using adtest::api_stub;
using adtest::error_of;
using adtest::k_settings;
using adtest::outcome;

outcome validate(api_stub &api, const char *settings = k_settings, int32_t cap = 4096) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_validate(api.io(), settings, out, c); }, cap);
}

// The folder may be null, which means the root. The settings come last because few tests change
// them, so a caller that does must give cap too.
outcome list(api_stub &api, const char *folder, int32_t cap = 4096,
             const char *settings = k_settings) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_list(api.io(), settings, folder, out, c); },
      cap);
}

// With room for 3 bytes "{}" and its NUL just fit. With 2 or 0 the prefilled '#' bytes survive,
// and the text read back is cap + 16 of them: 18 and 16. All four calls send their request, since
// the size matters only once there is an answer to write.
TEST(AllDebridValidate, AnswersTheEmptyObjectOnceTheKeyIsAccepted) {
  api_stub api;
  api.route(adtest::user_url(), adtest::ok("{\"user\":{\"username\":\"u\",\"isPremium\":true}}"));
  outcome r = validate(api);
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out, "{}");
  EXPECT_EQ(validate(api, k_settings, 3).out, "{}");
  // Too small for "{}": the buffer is not touched at all, after the request.
  r = validate(api, k_settings, 2);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, std::string(18, '#'));
  EXPECT_EQ(validate(api, k_settings, 0).out, std::string(16, '#'));
  EXPECT_EQ(api.requests(), 4u);
  EXPECT_TRUE(api.t.balanced());
}

TEST(AllDebridValidateAndList, WithoutAKeyNothingIsSent) {
  // Unparsable settings count as settings without a key, as do a null key and null settings.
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

// The service's error code is matched whole: LINK_HOST_NOT_SUPPORTED is a not-found, the same text
// with an X added a protocol error. It is also read from an answer with an HTTP error status, so
// 400 with MAGNET_INVALID_ID is a not-found. A 401 whose body says success still fails, as an
// authentication error.
TEST(AllDebridValidateAndList, RequestFailuresCarryTheirCodes) {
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
      // The error envelope on an HTTP error status.
      {{0, 401, "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\"}}", nullptr},
       KELVOR_E_AUTH},
      {{0, 400, "{\"status\":\"error\",\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}", nullptr},
       KELVOR_E_NOTFOUND},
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
    // As the fallback, the reply meets whatever URL is asked for, so the three calls below see the
    // same failure.
    api.t.fallback = row.reply;
    outcome v = validate(api);
    EXPECT_EQ(v.rc, row.code) << row.reply.body;
    EXPECT_EQ(v.out, error_of("user request failed"));
    outcome l = list(api, "");
    EXPECT_EQ(l.rc, row.code) << row.reply.body;
    EXPECT_EQ(l.out, error_of("magnet/status failed"));
    // A magnet the service does not know is a folder that does not exist.
    outcome m = list(api, "m1");
    EXPECT_EQ(m.rc, row.code) << row.reply.body;
    EXPECT_EQ(m.out,
              error_of(row.code == KELVOR_E_NOTFOUND ? "no such folder" : "magnet/files failed"));
    // One URL for each call: a failed request is not tried again.
    EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::user_url(), adtest::status_all_url(),
                                                    adtest::files_url("1")}));
    EXPECT_TRUE(api.t.balanced());
  }
}

// DISCONTINUED: the requests without parameters have no POST form; the
// magnet's files are posted, and without a transport that posts the
// service's retirement is the message.
TEST(AllDebridValidateAndList, RetiredRequests) {
  api_stub api;
  // The service retires its GET forms with this envelope on a status of 200, so it has to be
  // recognized by its body.
  api.t.fallback = {0, 200, adtest::k_discontinued, nullptr};
  outcome v = validate(api);
  EXPECT_EQ(v.rc, KELVOR_E_PROTOCOL);
  EXPECT_EQ(v.out, error_of("user request retired by the service (DISCONTINUED)"));
  outcome l = list(api, "");
  EXPECT_EQ(l.rc, KELVOR_E_PROTOCOL);
  EXPECT_EQ(l.out, error_of("magnet/status retired by the service (DISCONTINUED)"));
  outcome m = list(api, "m1");
  EXPECT_EQ(m.rc, KELVOR_E_PROTOCOL);
  EXPECT_EQ(m.out, error_of("magnet/files retired by the service (DISCONTINUED)"));
  EXPECT_TRUE(api.t.posts.empty());

  // Now the files request is sent again as a POST with its id in the form. That POST fails too,
  // and the message remains the one of the refused GET. The magnet list has no POST form, so the
  // record of posts ends with the single entry for magnet 1.
  api.t.enable_post();  // answers every POST with a failed request
  EXPECT_EQ(list(api, "m1").out, error_of("magnet/files retired by the service (DISCONTINUED)"));
  EXPECT_EQ(list(api, "").out, error_of("magnet/status retired by the service (DISCONTINUED)"));
  EXPECT_EQ(api.t.posts, std::vector<std::string>{adtest::post_url("magnet/files") + " id[]=1"});
  EXPECT_TRUE(api.t.balanced());
}

// The magnets of the account as the status-of-all request answers them:
// without their links.
constexpr const char *k_magnets =
    "{\"magnets\":["
    "{\"id\":1,\"filename\":\"A\",\"size\":10,\"status\":\"Ready\",\"statusCode\":4,"
    "\"nbLinks\":3},"
    "{\"id\":2,\"filename\":\"\",\"size\":1},"
    "{\"id\":\"3\",\"filename\":\"C\",\"size\":1},"
    "{\"id\":4,\"filename\":\"D\",\"status\":\"Downloading\",\"statusCode\":1},"
    "{\"id\":5,\"filename\":\"E/e\",\"size\":3},"
    "[1],{},"
    "{\"id\":6,\"filename\":\"F\",\"size\":18446744073709551615}]}";

// Four of the eight elements become folders. Magnet 2 has an empty filename, "3" is a string where
// an integer id is needed, and [1] and {} have neither. A missing size and one above INT64_MAX, as
// in magnet 6, are written as -1.
TEST(AllDebridList, RootShowsEveryUsableMagnetAsAFolder) {
  api_stub api;
  api.route(adtest::status_all_url(), adtest::ok(k_magnets));
  outcome r = list(api, "");
  EXPECT_EQ(r.rc, KELVOR_OK);
  // The name has its '/' replaced by U+2215, so that it cannot be taken for a path, while the
  // title keeps it. The literal is split after \x95 because a following 'e' is a hex digit and
  // would be read as part of the escape.
  EXPECT_EQ(r.out,
            "[{\"name\":\"A\",\"path\":\"/m1\",\"folder\":true,\"size\":10,\"title\":\"A\"},"
            "{\"name\":\"D\",\"path\":\"/m4\",\"folder\":true,\"size\":-1,\"title\":\"D\"},"
            "{\"name\":\"E\xE2\x88\x95"
            "e\",\"path\":\"/m5\",\"folder\":true,\"size\":3,"
            "\"title\":\"E/e\"},"
            "{\"name\":\"F\",\"path\":\"/m6\",\"folder\":true,\"size\":-1,\"title\":\"F\"}]");
  // Null, the empty string and "/" all name the root.
  EXPECT_EQ(list(api, nullptr).out, r.out);
  EXPECT_EQ(list(api, "/").out, r.out);
  EXPECT_EQ(api.t.urls, std::vector<std::string>(3, adtest::status_all_url()));
  EXPECT_TRUE(api.t.balanced());
}

// Magnet 1's files tree, two folders deep, with its id as a string.
constexpr const char *k_tree =
    "{\"id\":\"1\",\"files\":["
    "{\"n\":\"f1.mkv\",\"s\":5,\"l\":\"https://host/f1\"},"
    "{\"n\":\"Season 1\",\"e\":["
    "{\"n\":\"e1.mkv\",\"s\":100,\"l\":\"https://host/e1\"},"
    "{\"n\":\"Extras\",\"e\":["
    "{\"n\":\"x.mkv\",\"s\":7,\"l\":\"https://host/x\"},"
    "{\"n\":\"dir/x2.mkv\",\"s\":8,\"l\":\"https://host/x2\"}]},"
    "\"stray\","
    "{\"n\":\"e2.srt\",\"l\":\"https://host/e2\"}]},"
    "{\"n\":\"Empty\",\"e\":[]},"
    "{\"n\":\"nolink.mkv\",\"s\":3},"
    "{\"n\":\"\",\"s\":3,\"l\":\"https://host/noname\"},"
    "{\"n\":\"f4.mkv\",\"s\":4.5,\"l\":\"\"}]}";

// The last number of each path is the entry's index in the walk, not its place in this list.
// "stray" takes 4, the file without a link 6 and the one without a name 7, so e2.srt is 5 and
// f4.mkv is 8. A missing link drops a file, but an empty one does not: f4.mkv stays with an empty
// locator. Missing or fractional sizes become -1.
constexpr const char *k_tree_items =
    "[{\"name\":\"f1.mkv\",\"path\":\"/m1/0\",\"folder\":false,\"size\":5,"
    "\"locator\":\"https://host/f1\",\"title\":\"f1.mkv\"},"
    "{\"name\":\"e1.mkv\",\"path\":\"/m1/1\",\"folder\":false,\"size\":100,"
    "\"locator\":\"https://host/e1\",\"title\":\"Season 1/e1.mkv\"},"
    "{\"name\":\"x.mkv\",\"path\":\"/m1/2\",\"folder\":false,\"size\":7,"
    "\"locator\":\"https://host/x\",\"title\":\"Season 1/Extras/x.mkv\"},"
    "{\"name\":\"dir\xE2\x88\x95x2.mkv\",\"path\":\"/m1/3\",\"folder\":false,\"size\":8,"
    "\"locator\":\"https://host/x2\",\"title\":\"Season 1/Extras/dir/x2.mkv\"},"
    "{\"name\":\"e2.srt\",\"path\":\"/m1/5\",\"folder\":false,\"size\":-1,"
    "\"locator\":\"https://host/e2\",\"title\":\"Season 1/e2.srt\"},"
    "{\"name\":\"f4.mkv\",\"path\":\"/m1/8\",\"folder\":false,\"size\":-1,"
    "\"locator\":\"\",\"title\":\"f4.mkv\"}]";

// The number after 'm' is parsed and written anew, so "m 1", "m+1" and "m01" ask for id 1 and give
// paths under "/m1". The ids inside an answer are held to a stricter form, where "+7" does not
// match.
TEST(AllDebridList, MagnetFolderWalksItsFilesTreeDepthFirst) {
  api_stub api;
  api.route(adtest::files_url("1"), adtest::files_of(k_tree));
  // Every entry that is not a folder takes an index, also those that give
  // no item; files carry their path inside the magnet as the title, and a
  // name holding '/' is written with U+2215.
  // The folder's path as the root listed it ("/m1") names it too.
  for (const char *folder : {"m1", "/m1", "m 1", "m+1", "m01"}) {
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_OK) << folder;
    EXPECT_EQ(r.out, k_tree_items) << folder;
  }
  EXPECT_EQ(api.t.urls, std::vector<std::string>(5, adtest::files_url("1")));
  EXPECT_TRUE(api.t.balanced());
}

// The magnet was found, so having nothing to show is a success with an empty list. ad_download
// treats the same trees as an error.
TEST(AllDebridList, MagnetWithoutFilesIsAnEmptyFolder) {
  for (const char *element :
       {"{\"id\":1,\"files\":[]}", "{\"id\":1}", "{\"id\":1,\"files\":{}}",
        "{\"id\":1,\"files\":[{\"n\":\"A\",\"e\":[{\"n\":\"B\",\"e\":[]}]}]}"}) {
    api_stub api;
    api.route(adtest::files_url("1"), adtest::files_of(element));
    outcome r = list(api, "m1");
    EXPECT_EQ(r.rc, KELVOR_OK) << element;
    EXPECT_EQ(r.out, "[]") << element;
  }
}

// The search stops at the first element whose id matches, whatever it holds. In the first row
// seven elements are passed over before "007" gives file a. In the third the refusal stands
// although good files follow, and in the fourth a later refusal does not spoil the files already
// found.
TEST(AllDebridList, FirstElementWithTheIdDecides) {
  const std::string a = "{\"n\":\"a\",\"s\":1,\"l\":\"A\"}";
  const std::string b = "{\"n\":\"b\",\"s\":2,\"l\":\"B\"}";
  const std::string item_a =
      "[{\"name\":\"a\",\"path\":\"/m7/0\",\"folder\":false,\"size\":1,\"locator\":\"A\","
      "\"title\":\"a\"}]";
  struct {
    std::string elements;
    int32_t code;
    std::string out;
  } table[] = {
      // Ids that do not name magnet 7 are passed over.
      {"{\"id\":8,\"files\":[" + b + "]},{\"id\":\"7 \",\"files\":[" + b +
           "]},{\"id\":\"+7\",\"files\":[" + b + "]},{\"id\":7.0,\"files\":[" + b +
           "]},{\"id\":\"\",\"files\":[" + b + "]},[7],\"7\",{\"id\":\"007\",\"files\":[" + a +
           "]}",
       KELVOR_OK, item_a},
      {"{\"id\":7,\"files\":[" + a + "]},{\"id\":7,\"files\":[" + b + "]}", KELVOR_OK, item_a},
      {"{\"id\":\"7\",\"error\":{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"x\"}},"
       "{\"id\":7,\"files\":[" +
           a + "]}",
       KELVOR_E_NOTFOUND, error_of("no such folder")},
      {"{\"id\":7,\"files\":[" + a + "]},{\"id\":7,\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}",
       KELVOR_OK, item_a},
      {"{\"id\":\"99999999999999999999\",\"files\":[" + a + "]}", KELVOR_E_NOTFOUND,
       error_of("no such folder")},
  };
  for (auto &row : table) {
    api_stub api;
    api.route(adtest::files_url("7"), adtest::files_of(row.elements));
    outcome r = list(api, "m7");
    EXPECT_EQ(r.rc, row.code) << row.elements;
    EXPECT_EQ(r.out, row.out) << row.elements;
  }
}

// An unknown magnet is reported as a missing folder, other codes as a failed request. DISCONTINUED
// inside an element is an ordinary failure without the text about retirement, which belongs to the
// envelope's own error.
TEST(AllDebridList, ErrorElementMapsItsCode) {
  struct {
    const char *error;
    int32_t code;
    const char *msg;
  } table[] = {
      {"{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"This magnet ID does not exists\"}",
       KELVOR_E_NOTFOUND, "no such folder"},
      {"{\"code\":\"AUTH_BAD_APIKEY\"}", KELVOR_E_AUTH, "magnet/files failed"},
      {"{\"code\":\"DISCONTINUED\"}", KELVOR_E_PROTOCOL, "magnet/files failed"},
      {"{\"code\":\"MAGNET_PROCESSING\"}", KELVOR_E_PROTOCOL, "magnet/files failed"},
      {"{\"message\":\"no code\"}", KELVOR_E_PROTOCOL, "magnet/files failed"},
      {"{}", KELVOR_E_PROTOCOL, "magnet/files failed"},
  };
  for (auto &row : table) {
    api_stub api;
    api.route(adtest::files_url("9"),
              adtest::files_of(std::string("{\"id\":9,\"error\":") + row.error + "}"));
    outcome r = list(api, "m9");
    EXPECT_EQ(r.rc, row.code) << row.error;
    EXPECT_EQ(r.out, error_of(row.msg)) << row.error;
    EXPECT_TRUE(api.t.balanced());
  }
}

TEST(AllDebridList, UnknownMagnetsAndBadFolderArguments) {
  api_stub api;
  // Answers that hold no element for the requested id: after the request.
  for (const char *id : {"9", "2", "0"}) api.route(adtest::files_url(id), adtest::files_of(k_tree));
  // The tree routed for these ids belongs to magnet "1", so the answers arrive but hold nothing
  // for 9, 2 or 0.
  for (const char *folder : {"m9", "m2", "m0"}) {
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << folder;
    EXPECT_EQ(r.out, error_of("no such folder")) << folder;
  }
  api.route(adtest::files_url("3"), adtest::files_of(""));
  EXPECT_EQ(list(api, "m3").out, error_of("no such folder"));
  EXPECT_EQ(api.requests(), 4u);
  // Arguments that name no magnet at all: before any request.
  for (const char *folder :
       {"x", "m", "M1", "m-1", "m1 ", "m1/0", "/m1/0", "//m1", "/x", "m ", "m0x1", "m1.0",
        "kelvor-conformance-missing-folder", "m99999999999999999999"}) {
    // One leading slash is dropped and the rest must be 'm' and a number to the very end, which
    // rules out "//m1", "m1 " and "m0x1". A file's path such as "/m1/0" is no folder, negative
    // numbers are refused, and the twenty nines do not fit int64_t.
    outcome r = list(api, folder);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << folder;
    EXPECT_EQ(r.out, error_of("no such folder")) << folder;
  }
  EXPECT_EQ(api.requests(), 4u);
  EXPECT_TRUE(api.t.balanced());
}

// Zero is an ordinary id, not a sign for none. The largest one has to survive the parsing of the
// folder, the files URL, the match with a string id and the path written back.
TEST(AllDebridList, MagnetZeroAndTheLargestId) {
  api_stub api;
  api.route(adtest::files_url("0"),
            adtest::files_of("{\"id\":\"0\",\"files\":[{\"n\":\"z\",\"s\":1,\"l\":\"Z\"}]}"));
  api.route(adtest::files_url("9223372036854775807"),
            adtest::files_of("{\"id\":\"9223372036854775807\",\"files\":["
                             "{\"n\":\"D\",\"e\":[{\"n\":\"m\",\"s\":9223372036854775807,"
                             "\"l\":\"M\"}]}]}"));
  EXPECT_EQ(list(api, "m0").out,
            "[{\"name\":\"z\",\"path\":\"/m0/0\",\"folder\":false,\"size\":1,\"locator\":\"Z\","
            "\"title\":\"z\"}]");
  EXPECT_EQ(list(api, "m9223372036854775807").out,
            "[{\"name\":\"m\",\"path\":\"/m9223372036854775807/0\",\"folder\":false,"
            "\"size\":9223372036854775807,\"locator\":\"M\",\"title\":\"D/m\"}]");
}

TEST(AllDebridList, FoldersNestToAnyDepth) {
  // A chain of 100000 folders named d with one file at the bottom, and a
  // file beside each of the first 20 folders.
  const int depth = 100000;
  // The text is assembled by loops and so is the expected answer, since a depth like this would be
  // hard on code that used a call for each level.
  std::string files = "[";
  for (int i = 0; i < depth; ++i) files += "{\"n\":\"d\",\"e\":[";
  files += "{\"n\":\"bottom\",\"s\":2,\"l\":\"B\"}";
  // Folders close from the innermost outwards. The file added after folder i sits beside it,
  // inside i folders, so the first one written is 19 folders deep.
  for (int i = depth - 1; i >= 0; --i) {
    files += "]}";
    if (i < 20) files += ",{\"n\":\"s\",\"s\":1,\"l\":\"S\"}";
  }
  files += "]";
  api_stub api;
  api.route(adtest::files_url("5"), adtest::files_of("{\"id\":5,\"files\":" + files + "}"));
  // The bottom file's title alone takes 200006 characters, far beyond the usual 4096, hence a
  // buffer of one mebibyte.
  outcome r = list(api, "m5", 1 << 20);
  ASSERT_EQ(r.rc, KELVOR_OK);
  std::string dirs;
  for (int i = 0; i < depth; ++i) dirs += "d/";
  // The bottom file comes first; the files beside the folders follow,
  // innermost first, the last one at the top titled by its name alone.
  std::string want =
      "[{\"name\":\"bottom\",\"path\":\"/m5/0\",\"folder\":false,\"size\":2,\"locator\":\"B\","
      "\"title\":\"" +
      dirs + "bottom\"}";
  // Entry k lies in 20 - k folders, and each adds the two characters "d/" to the title: k = 1
  // gives 38 characters before the "s", k = 20 none.
  for (int k = 1; k <= 20; ++k) {
    want += ",{\"name\":\"s\",\"path\":\"/m5/" + std::to_string(k) +
            "\",\"folder\":false,\"size\":1,\"locator\":\"S\"";
    want += ",\"title\":\"" + dirs.substr(0, 2 * (20 - k)) + "s\"";
    want += "}";
  }
  EXPECT_EQ(r.out, want + "]");
}

// The root and a magnet's folder read different requests, but both need an array under "magnets"
// and fail alike without one. A success envelope with no data at all, further down, is treated the
// same way.
TEST(AllDebridList, PayloadWithoutAMagnetsArray) {
  for (const char *data : {"{\"magnets\":{}}", "{}", "{\"magnet\":[]}", "[]", "null", "\"x\""}) {
    api_stub api;
    api.route(adtest::status_all_url(), adtest::ok(data));
    api.route(adtest::files_url("1"), adtest::ok(data));
    for (const char *folder : {"", "m1"}) {
      outcome r = list(api, folder);
      EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << data << folder;
      EXPECT_EQ(r.out, error_of("magnets is not an array")) << data << folder;
    }
  }
  api_stub api;
  api.route(adtest::status_all_url(), "{\"status\":\"success\"}");
  api.route(adtest::files_url("1"), "{\"status\":\"success\"}");
  EXPECT_EQ(list(api, "").out, error_of("magnets is not an array"));
  EXPECT_EQ(list(api, "m1").out, error_of("magnets is not an array"));

  // An empty array is a valid answer with two meanings: an account without magnets is an empty
  // root, while a magnet asked for by id does not exist.
  api.route(adtest::status_all_url(), adtest::ok("{\"magnets\":[]}"));
  api.route(adtest::files_url("1"), adtest::ok("{\"magnets\":[]}"));
  EXPECT_EQ(list(api, "").out, "[]");
  EXPECT_EQ(list(api, "m1").out, error_of("no such folder"));
}

TEST(AllDebridList, AnswerIsHandedOverWholeOrNotAtAll) {
  api_stub api;
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":42,\"filename\":\"N\",\"size\":700}]}"));
  const std::string want =
      "[{\"name\":\"N\",\"path\":\"/m42\",\"folder\":true,\"size\":700,\"title\":\"N\"}]";
  // One byte more than the text, for the NUL. With a byte less the buffer holds an empty string,
  // so no cut-off JSON can reach the caller; ad_validate, in contrast, leaves a buffer that is too
  // small as it was.
  const int32_t fit = static_cast<int32_t>(want.size()) + 1;
  EXPECT_EQ(list(api, "", fit).out, want);
  outcome r = list(api, "", fit - 1);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, "");
}

TEST(AllDebridList, NamesAreWrittenAsJsonStrings) {
  api_stub api;
  api.route(adtest::status_all_url(),
            adtest::ok("{\"magnets\":[{\"id\":7,\"filename\":\"a\\\"b\\\\c\\u00e9\\u0001\"}]}"));
  EXPECT_EQ(list(api, "").out,
            "[{\"name\":\"a\\\"b\\\\c\xc3\xa9\\u0001\",\"path\":\"/m7\",\"folder\":true,"
            "\"size\":-1,\"title\":\"a\\\"b\\\\c\xc3\xa9\\u0001\"}]");
}

}  // namespace
