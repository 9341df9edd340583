// AllDebrid stream_url and download, called directly with a test transport.
#include <gtest/gtest.h>

#include <string>

#include "alldebrid_harness.h"
#include "base/alloc.h"

namespace {

using adtest::api_stub;
using adtest::error_of;
using adtest::k_settings;
using adtest::outcome;

// Runs ad_stream on one entry and returns its code with the text it left behind. The entry may be
// null and is passed on as it is; cap is the size ad_stream is told.
outcome stream(api_stub &api, const char *entry, int32_t cap = 4096) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_stream(api.io(), k_settings, entry, out, c); },
      cap);
}

outcome download(api_stub &api, const char *config, const char *settings = k_settings,
                 int32_t cap = 4096) {
  return adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_download(api.io(), settings, config, out, c); },
      cap);
}

// The locator is percent-encoded into the link parameter, so ":/?=" has to reach the route ending
// in "%3A%2F%3F%3D". Sent raw, it would miss that route and get the fallback's 404.
TEST(AllDebridStream, UnlocksTheLocator) {
  api_stub api;
  api.route(adtest::unlock_url("L"),
            adtest::ok("{\"link\":\"https://cdn/U\",\"host\":\"h\",\"filename\":\"F\","
                       "\"filesize\":3,\"id\":\"x\"}"));
  api.route(adtest::unlock_url("%3A%2F%3F%3D"), adtest::ok("{\"link\":\"U2\"}"));
  outcome r = stream(api, "{\"locator\":\"L\"}");
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out, "{\"url\":\"https://cdn/U\"}");
  EXPECT_EQ(stream(api, "{\"name\":\"n\",\"locator\":\":/?=\"}").out, "{\"url\":\"U2\"}");
  EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::unlock_url("L"),
                                                  adtest::unlock_url("%3A%2F%3F%3D")}));
  // The answer fits exactly or not at all.
  EXPECT_EQ(stream(api, "{\"locator\":\"L\"}", 24).out, "{\"url\":\"https://cdn/U\"}");
  EXPECT_EQ(stream(api, "{\"locator\":\"L\"}", 23).rc, KELVOR_E_BUFFER);
  EXPECT_TRUE(api.t.balanced());
}

// What counts is a non-empty string under "locator". A number, another member name, a root that is
// no object, unparsable text and null end in the same error, before the transport is used.
TEST(AllDebridStream, EntriesWithoutALocatorSendNothing) {
  api_stub api;
  for (const char *entry : {"{\"locator\":\"\"}", "{\"link\":\"L\"}", "{\"locator\":1}", "[]", "{}",
                            "\"L\"", "not json", "", static_cast<const char *>(nullptr)}) {
    outcome r = stream(api, entry);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << (entry ? entry : "(null)");
    EXPECT_EQ(r.out, error_of("entry has no locator"));
  }
  EXPECT_EQ(api.requests(), 0u);
  // Settings and entry are both unusable here, and the key's error is the one reported: the
  // settings are checked before the entry.
  outcome r = adtest::run(
      [&](char *out, int32_t c) { return kelvor::ad_stream(api.io(), "{}", "{}", out, c); });
  EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
  EXPECT_EQ(r.out, error_of("APIKey is empty"));
}

// Two messages split the failures. With "link/unlock failed" the request was refused or got an
// error status, and the code follows the service's error code or that status. With "unlock has no
// link" the envelope says success but its data has no non-empty string under "link", which is a
// protocol error.
TEST(AllDebridStream, UnlockFailuresAndPayloadsWithoutALink) {
  struct {
    std::string body;
    int64_t status;
    int32_t code;
    const char *msg;
  } table[] = {
      {adtest::refused("LINK_HOST_NOT_SUPPORTED"), 200, KELVOR_E_NOTFOUND, "link/unlock failed"},
      {adtest::refused("AUTH_BLOCKED"), 200, KELVOR_E_AUTH, "link/unlock failed"},
      {adtest::refused("LINK_DOWN"), 200, KELVOR_E_PROTOCOL, "link/unlock failed"},
      {"", 503, KELVOR_E_NETWORK, "link/unlock failed"},
      {adtest::ok("{\"link\":\"\"}"), 200, KELVOR_E_PROTOCOL, "unlock has no link"},
      {adtest::ok("{\"link\":7}"), 200, KELVOR_E_PROTOCOL, "unlock has no link"},
      {adtest::ok("{}"), 200, KELVOR_E_PROTOCOL, "unlock has no link"},
      {adtest::ok("[\"U\"]"), 200, KELVOR_E_PROTOCOL, "unlock has no link"},
      {"{\"status\":\"success\"}", 200, KELVOR_E_PROTOCOL, "unlock has no link"},
  };
  for (auto &row : table) {
    api_stub api;
    api.route(adtest::unlock_url("L"), row.body, row.status);
    outcome r = stream(api, "{\"locator\":\"L\"}");
    EXPECT_EQ(r.rc, row.code) << row.body;
    EXPECT_EQ(r.out, error_of(row.msg)) << row.body;
    EXPECT_TRUE(api.t.balanced());
  }
}

// A download through upload, magnet files and unlock, with the magnet id 7.
struct AllDebridDownload : ::testing::Test {
  api_stub api;
  // The link of k_config as it stands in the query once encoded: ':' is %3A, '?' is %3F and '=' is
  // %3D. The two must change together, or the uploads miss their route.
  const std::string upload = adtest::upload_url("magnet%3A%3Fxt%3D1");
  const std::string files = adtest::files_url("7");
  static constexpr const char *k_config = "{\"Link\":\"magnet:?xt=1\"}";

  // Takes raw JSON, so that a test can also answer with something that is no array. A second call
  // replaces the first answer, since routes are keyed by URL.
  void uploaded(const std::string &magnets) {
    api.route(upload, adtest::ok("{\"magnets\":" + magnets + "}"));
  }
  void ready() {
    uploaded(
        "[{\"magnet\":\"magnet:?xt=1\",\"hash\":\"h\",\"name\":\"N\",\"size\":14,\"ready\":true,"
        "\"id\":7}]");
  }
  // The files tree of magnet 7, its id given as a string.
  void tree(const std::string &entries) {
    // The upload gives the id as 7 and the tree as "7", so a download works only if both forms are
    // taken for the same magnet.
    api.route(files, adtest::files_of("{\"id\":\"7\",\"files\":" + entries + "}"));
  }
};

// The largest file wins and a tie goes to the one met first, so B beats C although both are 9.
// "big" has 100 but no link, 9.5 and "99" are not integers, and the last entry's 8 would lose in
// any case. Only B's unlock is routed: another choice would end in a 404.
TEST_F(AllDebridDownload, ReadyMagnetGivesTheLargestFileOfTheTreeFirstOfEqualSizes) {
  ready();
  // Depth first, in order: A 5, B 9 (in a folder), C 9 (two folders deep),
  // then entries that are no candidates.
  tree(
      "[{\"n\":\"a\",\"s\":5,\"l\":\"A\"},"
      "{\"n\":\"Season\",\"e\":[{\"n\":\"b\",\"s\":9,\"l\":\"B\"},"
      "{\"n\":\"Extras\",\"e\":[{\"n\":\"c\",\"s\":9,\"l\":\"C\"},{\"n\":\"big\",\"s\":100}]}]},"
      "{\"n\":\"d\",\"s\":9.5,\"l\":\"D\"},{\"n\":\"e\",\"s\":\"99\",\"l\":\"E\"},"
      "{\"s\":8,\"l\":\"F\"}]");
  api.route(adtest::unlock_url("B"),
            adtest::ok("{\"link\":\"https://cdn/b\",\"host\":\"h\",\"filename\":\"b.mkv\","
                       "\"filesize\":300,\"id\":\"u1\"}"));
  outcome r = download(api, k_config);
  EXPECT_EQ(r.rc, KELVOR_OK);
  // The unlock's own name and size take precedence: 300 is its filesize, where the tree said 9 for
  // the same file.
  EXPECT_EQ(r.out,
            "{\"InstantURL\":\"https://cdn/b\",\"InstantName\":\"b.mkv\",\"InstantSize\":300,"
            "\"Payload\":{\"id\":7}}");
  EXPECT_EQ(api.t.urls, (std::vector<std::string>{upload, files, adtest::unlock_url("B")}));
  EXPECT_TRUE(api.t.balanced());
}

// The filename 3 is no string and the filesize 1.5 no integer, so both count as missing: the name
// becomes null and the size is the 9 of the chosen file B.
TEST_F(AllDebridDownload, MissingNameAndSizeFallBackToNullAndTheFileSize) {
  ready();
  tree(
      "[{\"n\":\"a\",\"s\":5,\"l\":\"A\"},{\"n\":\"D\",\"e\":[{\"n\":\"b\",\"s\":9,\"l\":\"B\"}]}"
      "]");
  api.route(adtest::unlock_url("B"),
            adtest::ok("{\"link\":\"U\",\"filename\":3,\"filesize\":1.5}"));
  outcome r = download(api, k_config);
  EXPECT_EQ(r.rc, KELVOR_OK);
  EXPECT_EQ(r.out,
            "{\"InstantURL\":\"U\",\"InstantName\":null,\"InstantSize\":9,\"Payload\":{\"id\":7}}");
  // An empty link is passed on (dispatch refuses it later).
  api.route(adtest::unlock_url("B"), adtest::ok("{\"link\":\"\"}"));
  // Unlike ad_stream, which answers an empty link with "unlock has no link", ad_download reports
  // success here with an empty InstantURL.
  EXPECT_EQ(download(api, k_config).out,
            "{\"InstantURL\":\"\",\"InstantName\":null,\"InstantSize\":9,\"Payload\":{\"id\":7}}");
}

// Ids and sizes have to stay integers all the way. 9223372036854775807 is INT64_MAX; passed
// through a double it would become 9223372036854775808 and spoil the files URL, the size and the
// payload. The unlock gives no filesize, so the size written is the tree's.
TEST_F(AllDebridDownload, SixtyFourBitNumbersAreWrittenInFull) {
  api.route(upload, adtest::ok("{\"magnets\":[{\"id\":9223372036854775807,\"ready\":true}]}"));
  api.route(adtest::files_url("9223372036854775807"),
            adtest::files_of("{\"id\":9223372036854775807,\"files\":["
                             "{\"n\":\"a\",\"s\":9223372036854775807,\"l\":\"A\"}]}"));
  api.route(adtest::unlock_url("A"), adtest::ok("{\"link\":\"U\",\"filename\":\"F\"}"));
  EXPECT_EQ(download(api, k_config).out,
            "{\"InstantURL\":\"U\",\"InstantName\":\"F\",\"InstantSize\":9223372036854775807,"
            "\"Payload\":{\"id\":9223372036854775807}}");
}

// Both switches need a JSON true. A ready of 1, "true" or none at all means not ready, and a
// KeepInstantOnly of 1 or "true" means the magnet is kept. So a mistyped config leaves the magnet
// in the account instead of deleting it.
TEST_F(AllDebridDownload, NotReadyIsKeptOrDeletedAsTheConfigAsks) {
  struct {
    const char *config;
    const char *magnets;
    bool deleted;
  } table[] = {
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":true}", "[{\"id\":7,\"ready\":false}]",
       true},
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":true}", "[{\"id\":7}]", true},
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":true}", "[{\"id\":7,\"ready\":1}]", true},
      {"{\"Link\":\"magnet:?xt=1\"}", "[{\"id\":7,\"ready\":false}]", false},
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":false}", "[{\"id\":7,\"ready\":false}]",
       false},
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":\"true\"}",
       "[{\"id\":7,\"ready\":\"true\"}]", false},
      {"{\"Link\":\"magnet:?xt=1\",\"KeepInstantOnly\":1}", "[{\"id\":7,\"ready\":false}]", false},
  };
  for (auto &row : table) {
    api_stub api;
    api.route(upload, adtest::ok(std::string("{\"magnets\":") + row.magnets + "}"));
    // The delete's own failure changes nothing.
    api.route(adtest::delete_url("7"), adtest::refused("MAGNET_INVALID_ID"));
    outcome r = download(api, row.config);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << row.config << row.magnets;
    // Neither outcome asks for the files: a kept magnet costs one request, a deleted one two.
    std::vector<std::string> sent{upload};
    if (row.deleted) {
      sent.push_back(adtest::delete_url("7"));
      EXPECT_EQ(r.out, error_of("not instantly available (deleted, KeepInstantOnly)"));
    } else {
      EXPECT_EQ(r.out, error_of("not instantly available (kept)"));
    }
    EXPECT_EQ(api.t.urls, sent) << row.config << row.magnets;
    EXPECT_TRUE(api.t.balanced());
  }
}

TEST_F(AllDebridDownload, ConfigsWithoutALinkSendNothing) {
  for (const char *config : {"{}", "{\"link\":\"x\"}", "{\"Link\":\"\"}", "{\"Link\":5}", "[]",
                             "not json", "", static_cast<const char *>(nullptr)}) {
    outcome r = download(api, config);
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG) << (config ? config : "(null)");
    EXPECT_EQ(r.out, error_of("config has no Link"));
  }
  outcome r = download(api, k_config, "{\"APIKey\":\"\"}");
  EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
  EXPECT_EQ(r.out, error_of("APIKey is empty"));
  EXPECT_EQ(api.requests(), 0u);
}

// The bound is on the encoded form, not the raw link. '%' grows to "%25", so 1000 of them make
// 3000 bytes and pass, while 1001 make 3003 and are refused. Posting is not enabled here, so the
// longer link has no other way out.
TEST_F(AllDebridDownload, EncodedLinkIsBoundTo3000Bytes) {
  const std::string ok_link(1000, '%'), long_link(1001, '%');
  std::string enc;
  for (int i = 0; i < 1000; ++i) enc += "%25";
  outcome r = download(api, ("{\"Link\":\"" + long_link + "\"}").c_str());
  EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
  EXPECT_EQ(r.out, error_of("Link too long"));
  EXPECT_EQ(api.requests(), 0u);

  r = download(api, ("{\"Link\":\"" + ok_link + "\"}").c_str());
  EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND);  // the fallback answers 404
  EXPECT_EQ(r.out, error_of("magnet/upload failed"));
  EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::upload_url(enc)}));
}

// The first element alone is read, and its id must be a JSON integer that fits int64_t: "7" and
// 7.0 are refused, 18446744073709551615 is too large, and a good second element does not make up
// for a first without an id.
TEST_F(AllDebridDownload, UploadAnswersWithoutAMagnetId) {
  for (const char *magnets :
       {"[]", "{\"id\":7}", "[{\"id\":\"7\",\"ready\":true}]", "[{}]", "[7]",
        "[{\"id\":7.0,\"ready\":true}]", "[{\"id\":18446744073709551615,\"ready\":true}]",
        "[{\"ready\":true},{\"id\":7,\"ready\":true}]"}) {
    uploaded(magnets);
    outcome r = download(api, k_config);
    EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << magnets;
    EXPECT_EQ(r.out, error_of("upload has no magnet id")) << magnets;
  }
  api.route(upload, adtest::ok("{}"));
  EXPECT_EQ(download(api, k_config).out, error_of("upload has no magnet id"));
  api.route(upload, adtest::refused("MAGNET_INVALID_URI"));
  outcome r = download(api, k_config);
  EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(r.out, error_of("magnet/upload failed"));
  // Each call sent its upload and nothing after it.
  EXPECT_EQ(api.t.urls, std::vector<std::string>(10, upload));
  EXPECT_TRUE(api.t.balanced());
}

// Whatever the payload lacks, ad_download gives the same protocol error. ad_list keeps these cases
// apart: "no such folder" for a missing element, an empty list for a tree without files, and
// "magnets is not an array".
TEST_F(AllDebridDownload, FilesAnswersWithoutAChoosableFile) {
  ready();
  for (const char *data :
       {// No element for magnet 7.
        "{\"magnets\":[]}",
        "{\"magnets\":[{\"id\":8,\"files\":[{\"n\":\"a\",\"s\":5,\"l\":\"A\"}]}]}",
        // Trees without a file that has a link and an integer size >= 0.
        "{\"magnets\":[{\"id\":7}]}", "{\"magnets\":[{\"id\":7,\"files\":[]}]}",
        "{\"magnets\":[{\"id\":7,\"files\":{}}]}",
        "{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"D\",\"e\":[{\"n\":\"E\",\"e\":[]}]}]}]}",
        "{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"a\",\"l\":\"A\"},"
        "{\"n\":\"b\",\"s\":\"9\",\"l\":\"B\"}]}]}",
        "{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"a\",\"s\":-1,\"l\":\"A\"},"
        "{\"n\":\"b\",\"s\":-7,\"l\":\"B\"}]}]}",
        "{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"a\",\"s\":5},{\"s\":5,\"l\":1},\"A\"]}]}",
        // The first element for magnet 7 decides.
        "{\"magnets\":[{\"id\":7,\"files\":[]},{\"id\":7,\"files\":[{\"s\":5,\"l\":\"A\"}]}]}",
        // Payloads of another shape, the retired status answer among them.
        "{\"magnets\":{\"id\":7,\"links\":[{\"link\":\"A\",\"size\":5}]}}", "{}", "[]"}) {
    api.route(files, adtest::ok(data));
    outcome r = download(api, k_config);
    EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << data;
    EXPECT_EQ(r.out, error_of("ready magnet has no links")) << data;
  }
  // Never an unlock: every call stopped after its files request.
  for (const std::string &u : api.t.urls) EXPECT_TRUE(u == upload || u == files) << u;
  // Thirteen payloads with two requests each, the upload and the files.
  EXPECT_EQ(api.requests(), 26u);
  EXPECT_TRUE(api.t.balanced());
}

// An error member in the magnet's element counts even with files next to it, and an empty error
// object is still a refusal, with the protocol code. The retired form gets its own message, as
// this transport cannot post.
TEST_F(AllDebridDownload, FilesFailuresCarryTheirCodes) {
  ready();
  struct {
    std::string body;
    int32_t code;
    const char *msg = "magnet/files failed";
  } table[] = {
      {adtest::refused("AUTH_BAD_APIKEY"), KELVOR_E_AUTH},
      {"{\"status\":\"error\",\"error\":{\"code\":\"DISCONTINUED\"},\"deprecated\":true}",
       KELVOR_E_PROTOCOL, "magnet/files retired by the service (DISCONTINUED)"},
      // The magnet's own element refuses.
      {adtest::files_of(
           "{\"id\":\"7\",\"error\":{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"x\"}}"),
       KELVOR_E_NOTFOUND},
      {adtest::files_of("{\"id\":7,\"error\":{\"code\":\"AUTH_BLOCKED\"},\"files\":["
                        "{\"n\":\"a\",\"s\":5,\"l\":\"A\"}]}"),
       KELVOR_E_AUTH},
      {adtest::files_of("{\"id\":7,\"error\":{}}"), KELVOR_E_PROTOCOL},
  };
  for (auto &row : table) {
    api.route(files, row.body);
    outcome r = download(api, k_config);
    EXPECT_EQ(r.rc, row.code) << row.body;
    EXPECT_EQ(r.out, error_of(row.msg)) << row.body;
  }
  // The fixture's stub already has a route for files, so the unrouted case needs a stub of its
  // own. Its separate log leaves api's count at ten: five rows of two requests.
  api_stub gone;
  gone.route(upload, adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}"));
  outcome r = download(gone, k_config);  // the fallback answers 404
  EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(r.out, error_of("magnet/files failed"));
  EXPECT_EQ(gone.t.urls, (std::vector<std::string>{upload, files}));
  EXPECT_EQ(api.requests(), 10u);
  EXPECT_TRUE(api.t.balanced());
}

// A null link, a missing one and data that is a plain string end alike, in contrast to the empty
// string, which ad_download passes on. Each row costs an upload, a files request and an unlock,
// hence fifteen requests.
TEST_F(AllDebridDownload, UnlockFailures) {
  ready();
  tree("[{\"n\":\"a\",\"s\":5,\"l\":\"A\"}]");
  struct {
    std::string body;
    int32_t code;
    const char *msg;
  } table[] = {
      {adtest::refused("LINK_HOST_NOT_SUPPORTED"), KELVOR_E_NOTFOUND, "link/unlock failed"},
      {"{\"status\":\"error\"}", KELVOR_E_PROTOCOL, "link/unlock failed"},
      {adtest::ok("{\"link\":null}"), KELVOR_E_PROTOCOL, "unlock has no link"},
      {adtest::ok("{}"), KELVOR_E_PROTOCOL, "unlock has no link"},
      {adtest::ok("\"U\""), KELVOR_E_PROTOCOL, "unlock has no link"},
  };
  for (auto &row : table) {
    api.route(adtest::unlock_url("A"), row.body);
    outcome r = download(api, k_config);
    EXPECT_EQ(r.rc, row.code) << row.body;
    EXPECT_EQ(r.out, error_of(row.msg)) << row.body;
  }
  EXPECT_EQ(api.requests(), 15u);
  EXPECT_TRUE(api.t.balanced());
}

}  // namespace

namespace {

// A magnet with 60 trackers, as people copy them from tracker sites.
std::string sixty_tracker_magnet() {
  // Each tracker adds at least 65 characters, so 60 of them make 3900 or more and pass the 3000
  // bound even before encoding, which turns each '%' already in the link into "%25".
  std::string m = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Big+Buck+Bunny";
  for (int i = 0; i < 60; ++i)
    m +=
        "&tr=udp%3A%2F%2Ftracker" + std::to_string(i) + ".opentrackr.example.org%3A1337%2Fannounce";
  return m;
}

}  // namespace

// The URL bound is the URL's alone: a link too long for the upload's URL
// goes in the body of a POST when the transport can post, and is refused
// with nothing sent only when it cannot.
TEST_F(AllDebridDownload, LongMagnetUploadsAsAPost) {
  const std::string magnet = sixty_tracker_magnet();
  // The encoder returns a heap string that the caller frees with kelvor__free, so it is copied
  // first.
  char *enc_raw = kelvor::brennal_percent_encode(magnet.c_str());
  const std::string enc(enc_raw);
  kelvor__free(enc_raw);
  ASSERT_GT(enc.size(), 3000u);
  const std::string config = "{\"Link\":\"" + magnet + "\",\"KeepInstantOnly\":true}";

  // No post member: refused before any request.
  outcome r = download(api, config.c_str());
  EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
  EXPECT_EQ(r.out, error_of("Link too long"));
  EXPECT_TRUE(api.t.urls.empty());

  // With one: a single POST of the whole link, no GET.
  api.route_post(adtest::post_url("magnet/upload"), "magnets[]=" + enc,
                 adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":false}]}"));
  // The POST route is keyed by URL and form together, so the answer arrives only if the URL holds
  // agent and key alone and the body the whole encoded link.
  r = download(api, config.c_str());
  EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(r.out, error_of("not instantly available (deleted, KeepInstantOnly)"));
  EXPECT_EQ(api.t.posts,
            (std::vector<std::string>{adtest::post_url("magnet/upload") + " magnets[]=" + enc}));
  // The log of GETs holds the delete alone. That request has no route here, and its 404 changes
  // nothing in the result above.
  EXPECT_EQ(api.t.urls, (std::vector<std::string>{adtest::delete_url("7")}));

  // A POST that gets no answer is a network failure, not a retired request.
  api.t.post_routes.clear();
  // Posting stays enabled with no route left, so the POST fails. The log is emptied so that the
  // check below shows that no upload was tried by GET instead.
  api.t.urls.clear();
  r = download(api, config.c_str());
  EXPECT_EQ(r.rc, KELVOR_E_NETWORK);
  EXPECT_EQ(r.out, error_of("magnet/upload failed"));
  EXPECT_TRUE(api.t.urls.empty());
  EXPECT_TRUE(api.t.balanced());
}
