// AllDebrid answers the client used to misread: the GET form of a request
// the service has retired (DISCONTINUED, then the same request as a form
// POST), an unlock that is delayed or offers streams only, and an upload
// refused for its magnet.
#include <gtest/gtest.h>

#include <string>

#include "alldebrid_harness.h"

namespace {

using adtest::api_stub;
using adtest::error_of;
using adtest::k_discontinued;
using adtest::k_settings;
using adtest::outcome;
using adtest::post_url;

// Fits the calls that take one text argument besides the settings. adtest::run supplies the buffer
// and its capacity, and the outcome pairs the return code with the text left in that buffer.
outcome op(api_stub &api,
           int32_t (*fn)(const kelvor_io *, const char *, const char *, char *, int32_t),
           const char *arg) {
  return adtest::run([&](char *out, int32_t c) { return fn(api.io(), k_settings, arg, out, c); });
}

const char *k_magnet = "{\"Link\":\"magnet:?xt=1\"}";
// Same link as k_magnet, so both upload with the same form body; the flag alone decides what
// happens to a magnet that is not ready.
const char *k_keep_instant_only = "{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":true}";

// Every request with parameters, answered DISCONTINUED on GET, is posted
// once with its parameters as the form body, and the POST's answer is used.
TEST(AllDebridRetired, EveryRequestWithParametersIsPostedOnce) {
  api_stub api;
  // No GET route is set in this test, so each GET falls through to this reply. It comes with
  // status 200, so the retirement has to be recognised from the body.
  api.t.fallback = {0, 200, k_discontinued, nullptr};
  api.route_post(post_url("magnet/files"), "id[]=7",
                 adtest::files_of("{\"id\":7,\"files\":[{\"n\":\"a/b\",\"s\":5,\"l\":\"L\"}]}"));
  outcome l = op(api, kelvor::ad_list, "/m7");
  EXPECT_EQ(l.rc, KELVOR_OK);
  // The slash in "a/b" would read as a path separator, so the name carries U+2215 instead while
  // the title keeps the original text. The path ends in the index 0, not the name. The literal is
  // split after \x95 because a following b would be read as another hex digit.
  EXPECT_EQ(l.out,
            "[{\"name\":\"a\xE2\x88\x95"
            "b\",\"path\":\"/m7/0\",\"folder\":false,\"size\":5,"
            "\"locator\":\"L\",\"title\":\"a/b\"}]");

  api.route_post(post_url("link/unlock"), "link=L", adtest::ok("{\"link\":\"https://cdn/U\"}"));
  outcome s = op(api, kelvor::ad_stream, "{\"locator\":\"L\"}");
  EXPECT_EQ(s.rc, KELVOR_OK);
  EXPECT_EQ(s.out, "{\"url\":\"https://cdn/U\"}");

  // The link is percent-encoded inside the form value: the colon becomes %3A, the question mark
  // %3F and the equals sign %3D. The stub matches the body as text, so the encoding is tested too.
  api.route_post(post_url("magnet/upload"), "magnets[]=magnet%3A%3Fxt%3D1",
                 adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}"));
  // A ready magnet takes three steps: upload gives id 7, the file tree of 7 gives locator L and
  // size 5, and unlocking L gives the URL. The last two use the POST routes set above.
  outcome d = op(api, kelvor::ad_download, k_magnet);
  EXPECT_EQ(d.rc, KELVOR_OK);
  EXPECT_EQ(d.out,
            "{\"InstantURL\":\"https://cdn/U\",\"InstantName\":null,\"InstantSize\":5,"
            "\"Payload\":{\"id\":7}}");

  // Takes the place of the ready answer under the same URL and body, so the next download sees
  // magnet 7 as not ready.
  api.route_post(post_url("magnet/upload"), "magnets[]=magnet%3A%3Fxt%3D1",
                 adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":false}]}"));
  api.route_post(post_url("magnet/delete"), "id=7", adtest::ok("{\"message\":\"deleted\"}"));
  // With nothing to unlock, the upload is followed directly by the delete, without a files or
  // unlock request.
  outcome k = op(api, kelvor::ad_download, k_keep_instant_only);
  EXPECT_EQ(k.rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(k.out, error_of("not instantly available (deleted, KeepInstantOnly)"));

  // Each GET first, then its POST; agent and key stay in the query.
  const std::string files = post_url("magnet/files") + " id[]=7";
  const std::string unlock = post_url("link/unlock") + " link=L";
  const std::string upload = post_url("magnet/upload") + " magnets[]=magnet%3A%3Fxt%3D1";
  const std::string remove = post_url("magnet/delete") + " id=7";
  // By call: files for the listing, unlock for the stream, then upload, files and unlock for the
  // ready download, and upload and delete for the last one.
  EXPECT_EQ(api.t.posts,
            (std::vector<std::string>{files, unlock, upload, files, unlock, upload, remove}));
  // The same seven steps as GETs. A retirement is not remembered between calls: files, unlock and
  // upload each start with a GET again the second time.
  EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::files_url("7"), adtest::unlock_url("L"),
                                                  adtest::upload_url("magnet%3A%3Fxt%3D1"),
                                                  adtest::files_url("7"), adtest::unlock_url("L"),
                                                  adtest::upload_url("magnet%3A%3Fxt%3D1"),
                                                  adtest::delete_url("7")}));
  EXPECT_TRUE(api.t.balanced());
}

// A POST that cannot replace the GET leaves the service's retirement as the
// message; a POST that answers an envelope is read like any answer.
TEST(AllDebridRetired, WhatThePostAnswers) {
  const std::string form = "link=L";
  struct {
    test::reply post;  // rc -2: the record has no post member
    int32_t code;
    // Null marks the row that succeeds, where the unlocked URL is expected in place of an error.
    const char *msg;
  } table[] = {
      {{-2, 0, nullptr, nullptr},
       KELVOR_E_PROTOCOL,
       "link/unlock retired by the service (DISCONTINUED)"},
      {{-1, 0, nullptr, "not supported"},
       KELVOR_E_PROTOCOL,
       "link/unlock retired by the service (DISCONTINUED)"},
      {{0, 0, nullptr, nullptr},
       KELVOR_E_PROTOCOL,
       "link/unlock retired by the service (DISCONTINUED)"},
      {{0, 405, "<html>Method Not Allowed</html>", nullptr},
       KELVOR_E_PROTOCOL,
       "link/unlock retired by the service (DISCONTINUED)"},
      {{0, 200, k_discontinued, nullptr},
       KELVOR_E_PROTOCOL,
       "link/unlock retired by the service (DISCONTINUED)"},
      {{0, 401, "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\"}}", nullptr},
       KELVOR_E_AUTH,
       "link/unlock failed"},
      {{0, 400, "{\"status\":\"error\",\"error\":{\"code\":\"LINK_HOST_NOT_SUPPORTED\"}}", nullptr},
       KELVOR_E_NOTFOUND,
       "link/unlock failed"},
      {{0, 503, "{\"status\":\"error\",\"error\":{\"code\":\"MAINTENANCE\"}}", nullptr},
       KELVOR_E_NETWORK,
       "link/unlock failed"},
      {{0, 200, "{\"status\":\"success\",\"data\":{\"link\":\"U\"}}", nullptr}, KELVOR_OK, nullptr},
  };
  for (auto &row : table) {
    SCOPED_TRACE(row.msg != nullptr ? row.msg : "OK");
    api_stub api;
    // Status 400 here, 200 in the test above: the DISCONTINUED code leads to the POST under either
    // status.
    api.route(adtest::unlock_url("L"), k_discontinued, 400);
    if (row.post.rc != -2) {
      api.t.enable_post();
      // Set directly rather than through route_post, so a row can also give a failing return code
      // or an error text. The key is the URL, a space and the form body.
      api.t.post_routes[post_url("link/unlock") + " " + form] = row.post;
    }
    outcome s = op(api, kelvor::ad_stream, "{\"locator\":\"L\"}");
    EXPECT_EQ(s.rc, row.code);
    EXPECT_EQ(s.out, row.msg != nullptr ? error_of(row.msg) : "{\"url\":\"U\"}");
    // A POST the transport refuses still counts as one attempt, and a POST answered DISCONTINUED
    // is not sent a second time.
    EXPECT_EQ(api.t.posts.size(), row.post.rc != -2 ? 1u : 0u);
    EXPECT_TRUE(api.t.balanced());
  }
}

// An answer that is not DISCONTINUED is never posted again.
TEST(AllDebridRetired, OtherAnswersAreNotPosted) {
  api_stub api;
  // With POST available, an empty list of posts shows that the client chose not to send one.
  api.t.enable_post();
  api.route(adtest::unlock_url("L"), adtest::refused("LINK_DOWN"), 400);
  api.route(adtest::files_url("7"), adtest::refused("MAGNET_INVALID_ID"), 400);
  EXPECT_EQ(op(api, kelvor::ad_stream, "{\"locator\":\"L\"}").out, error_of("link/unlock failed"));
  // The folder is accepted without its leading slash; "/m7" above leads to the same files request.
  outcome l = op(api, kelvor::ad_list, "m7");
  EXPECT_EQ(l.rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(l.out, error_of("no such folder"));
  EXPECT_TRUE(api.t.posts.empty());
}

// An unlock without a link: delayed (worth retrying), streams only, or
// nothing usable; for stream_url and for a ready download alike.
TEST(AllDebridUnlockAnswers, DelayedAndStreamsOnly) {
  struct {
    // A number or a string in delayed means a wait, and so does 0, but null and false do not. An
    // empty streams array does not count as an offer of streams.
    const char *data;
    int32_t code;
    const char *msg;
  } table[] = {
      {"{\"link\":\"\",\"delayed\":12345}", KELVOR_E_NETWORK,
       "link is being prepared (delayed): try again shortly"},
      {"{\"delayed\":\"abc\",\"host\":\"h\"}", KELVOR_E_NETWORK,
       "link is being prepared (delayed): try again shortly"},
      {"{\"link\":\"\",\"streams\":[{\"id\":\"720p\",\"quality\":720}]}", KELVOR_E_PROTOCOL,
       "the host offers streams only, no direct link"},
      {"{\"streams\":[{\"id\":\"720p\"}],\"delayed\":null}", KELVOR_E_PROTOCOL,
       "the host offers streams only, no direct link"},
      {"{\"streams\":[],\"delayed\":0}", KELVOR_E_NETWORK,
       "link is being prepared (delayed): try again shortly"},
      {"{\"streams\":[],\"delayed\":false}", KELVOR_E_PROTOCOL, "unlock has no link"},
      {"{\"host\":\"h\"}", KELVOR_E_PROTOCOL, "unlock has no link"},
  };
  for (auto &row : table) {
    SCOPED_TRACE(row.data);
    api_stub api;
    api.route(adtest::unlock_url("A"), adtest::ok(row.data));
    api.route(adtest::upload_url("magnet%3A%3Fxt%3D1"),
              adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}"));
    // The one file has locator A, so the download ends at the same unlock answer as the direct
    // stream call.
    api.route(adtest::files_url("7"),
              adtest::files_of("{\"id\":7,\"files\":[{\"n\":\"a\",\"s\":5,\"l\":\"A\"}]}"));
    outcome s = op(api, kelvor::ad_stream, "{\"locator\":\"A\"}");
    EXPECT_EQ(s.rc, row.code);
    EXPECT_EQ(s.out, error_of(row.msg));
    // The failure comes from the third request, yet code and message must match those of the
    // stream call.
    outcome d = op(api, kelvor::ad_download, k_magnet);
    EXPECT_EQ(d.rc, row.code);
    EXPECT_EQ(d.out, error_of(row.msg));
  }
}

// An upload the service refuses for its magnet maps that magnet's code.
TEST(AllDebridUploadAnswers, RefusedMagnetMapsItsCode) {
  struct {
    const char *error;
    int32_t code;
  } table[] = {
      {"{\"code\":\"MAGNET_INVALID_URI\",\"message\":\"This magnet is not valid\"}",
       KELVOR_E_NOTFOUND},
      {"{\"code\":\"AUTH_USER_BANNED\"}", KELVOR_E_AUTH},
      {"{\"code\":\"MAGNET_TOO_MANY_ACTIVE\"}", KELVOR_E_PROTOCOL},
      {"{}", KELVOR_E_PROTOCOL},
  };
  for (auto &row : table) {
    SCOPED_TRACE(row.error);
    api_stub api;
    // The envelope itself reports success; the refusal sits inside the magnet's own entry, so
    // checking the envelope alone would miss it.
    api.route(adtest::upload_url("magnet%3A%3Fxt%3D1"),
              adtest::ok(std::string("{\"magnets\":[{\"magnet\":\"magnet:?xt=1\",\"error\":") +
                         row.error + "}]}"));
    outcome d = op(api, kelvor::ad_download, k_magnet);
    // An unlisted code and an error object without a code both end as a protocol error. The
    // service's own message text does not reach the output.
    EXPECT_EQ(d.rc, row.code);
    EXPECT_EQ(d.out, error_of("magnet/upload refused the magnet"));
    // The refusal ends the download at the upload: no files, unlock or delete request follows.
    EXPECT_EQ(api.requests(), 1u);
  }
}

}  // namespace
