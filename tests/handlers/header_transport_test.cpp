// The built-in clients over a transport that carries headers: the fixture
// transport serving a route table with header rules (its second form), the
// same routes without them (the first form, keys in URLs), and the same
// second form installed with kelvor_set_http_io.
#include <gtest/gtest.h>

#include <string>

#include "handlers/jellyfin_address.h"
#include "handlers/toolkit.h"
#include "kelvor.h"

namespace {

constexpr const char *k_media =
    "{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\",\"APIKey\":\"s3cr3t-key\"}";
constexpr const char *k_debrid = "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k+y/1\"}";
constexpr const char *k_items = "{\\\"Items\\\":[{\\\"Name\\\":\\\"A\\\",\\\"Id\\\":\\\"1\\\"}]}";
constexpr const char *k_ad = "https://api.alldebrid.com";

std::string ok(const std::string &data) {
  return "{\\\"status\\\":\\\"success\\\",\\\"data\\\":" + data + "}";
}

class HeaderTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    kelvor_fake_io_reset();
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), KELVOR_OK);
    kelvor_set_io(kelvor_fake_io());
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }
  static void load(const std::string &routes) {
    ASSERT_EQ(kelvor_fake_io_load(routes.c_str()), KELVOR_OK) << kelvor_last_error();
  }
  static std::string result() { return std::string(kelvor_result(), kelvor_result_len()); }
};

// The token goes in the header and into no URL; the same table without its
// header rule is served as the first form, and the key is in the query.
TEST_F(HeaderTransport, JellyfinSendsTheTokenAsAHeaderOnly) {
  const std::string header =
      "\"request_headers\":{\"authorization\":\"MediaBrowser Token=\\\"s3cr3t-key\\\"\"}";
  load("{\"http://10.0.0.5:8096/UserViews\":{" + header + ",\"body\":\"" + k_items +
       "\"},\"http://10.0.0.5:8096/Items?ParentId=f1&Fields=MediaSources\":{" + header +
       ",\"body\":\"" + k_items + "\"},\"*\":{\"code\":401}}");
  ASSERT_NE(kelvor_fake_http_io(), nullptr);
  ASSERT_EQ(kelvor_list(k_media, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(),
            "[{\"name\":\"A\",\"path\":\"/1\",\"folder\":false,\"size\":-1,\"title\":"
            "\"A\",\"id\":\"1\"}]");
  EXPECT_STREQ(kelvor_fake_io_last_url(), "http://10.0.0.5:8096/UserViews");
  ASSERT_EQ(kelvor_list(k_media, "/f1"), KELVOR_OK) << kelvor_last_error();
  // Another token does not meet the rule; the wildcard answers 401.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\","
                        "\"APIKey\":\"other\"}",
                        ""),
            KELVOR_E_AUTH);
  // Without a key no header goes out, and none is in the URL.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\"}", ""),
            KELVOR_E_AUTH);
  EXPECT_STREQ(kelvor_fake_io_last_url(), "http://10.0.0.5:8096/UserViews");
  // A key with a line break would break the header: refused, nothing sent.
  const int32_t calls = kelvor_fake_io_calls();
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\","
                        "\"APIKey\":\"a\\r\\nX: y\"}",
                        ""),
            KELVOR_E_CONFIG);
  EXPECT_NE(std::string(kelvor_last_error()).find("APIKey holds a control character"),
            std::string::npos);
  EXPECT_EQ(kelvor_fake_io_calls(), calls);

  // The same routes without a header rule: the first form, key in the URL.
  load(std::string("{\"http://10.0.0.5:8096/UserViews?ApiKey=s3cr3t-key\":{\"body\":\"") + k_items +
       "\"}}");
  EXPECT_EQ(kelvor_fake_http_io(), nullptr);
  ASSERT_EQ(kelvor_list(k_media, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_STREQ(kelvor_fake_io_last_url(), "http://10.0.0.5:8096/UserViews?ApiKey=s3cr3t-key");
}

// Validate's probe follows a redirect the transport reports, on the typed
// host only, and stores where it ended; later requests go straight there.
TEST_F(HeaderTransport, ValidateStoresWhereTheProbeEnded) {
  const std::string version = "\"body\":\"{\\\"Version\\\":\\\"10.9.11\\\"}\"";
  struct {
    const char *name;
    const char *final_url;  // where the transport says the probe ended
    const char *full_url;   // what validate stores
  } table[] = {
      {"http to https, another port", "https://10.0.0.5:8920/System/Info/Public",
       "https://10.0.0.5:8920"},
      {"a base path for the host alone", "http://10.0.0.5:8096/jellyfin/System/Info/Public",
       "http://10.0.0.5:8096/jellyfin"},
      {"another host: not followed", "https://evil.example/System/Info/Public",
       "http://10.0.0.5:8096"},
      {"http to http on another port: not followed", "http://10.0.0.5:9000/System/Info/Public",
       "http://10.0.0.5:8096"},
      {"no move at all", "http://10.0.0.5:8096/System/Info/Public", "http://10.0.0.5:8096"},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    load(std::string("{\"http://10.0.0.5:8096/System/Info/Public\":{\"final_url\":\"") +
         row.final_url + "\"," + version + "}}");
    kelvor_set_id_seed(0);
    ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\"}"),
              KELVOR_OK)
        << kelvor_last_error();
    EXPECT_NE(result().find(std::string("\"FullUrl\":\"") + row.full_url + "\""), std::string::npos)
        << result();
  }

  // The host alone ends in the web client under a base path: that base path
  // is probed and stored.
  load(
      "{\"http://10.0.0.5:8096/System/Info/Public\":{\"final_url\":"
      "\"http://10.0.0.5:8096/jellyfin/web/index.html\",\"body\":\"<html>\"},"
      "\"http://10.0.0.5:8096/jellyfin/System/Info/Public\":{" +
      version + "}}");
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\"}"), KELVOR_OK)
      << kelvor_last_error();
  EXPECT_NE(result().find("\"FullUrl\":\"http://10.0.0.5:8096/jellyfin\""), std::string::npos)
      << result();
}

// Where a probe ended, judged from the base URL probed.
TEST(ProbeEnd, FollowsOnlyTheTypedHostAndNeverDownToHttp) {
  using kelvor::probe_end;
  struct {
    const char *base;
    const char *final_url;
    probe_end end;
    const char *next;
  } table[] = {
      {"http://h:8096", "https://H:8920/System/Info/Public", probe_end::moved, "https://H:8920"},
      {"http://h:8096/jf", "https://h/jf/System/Info/Public", probe_end::moved, "https://h/jf"},
      {"http://h:8096/jf", "https://h/other/System/Info/Public", probe_end::same, ""},
      {"https://h:8920", "http://h:8096/System/Info/Public", probe_end::same, ""},
      {"https://h:8920", "https://h:8921/System/Info/Public", probe_end::same, ""},
      {"http://h:8096", "http://x:8096/System/Info/Public", probe_end::same, ""},
      {"http://h:8096", "http://h:8096/base/web/", probe_end::web_client, "http://h:8096/base"},
      {"http://h:8096", "https://h:8920/base/web", probe_end::web_client, "https://h:8920/base"},
      {"http://h:8096", "http://h:8096/web/index.html", probe_end::same, ""},
      {"http://h:8096/jf", "http://h:8096/jf/web/", probe_end::same, ""},
      {"http://h:8096", "ftp://h/System/Info/Public", probe_end::same, ""},
      {"http://h:8096", nullptr, probe_end::same, ""},
  };
  for (const auto &row : table) {
    char next[kelvor::jellyfin_base_urls::k_size];
    EXPECT_EQ(kelvor::jellyfin_probe_end(row.base, row.final_url, next), row.end)
        << row.base << " " << (row.final_url != nullptr ? row.final_url : "NULL");
    EXPECT_STREQ(next, row.next) << row.base;
  }
}

// AllDebrid over the second form: "Authorization: Bearer KEY", no apikey in
// any URL, every request with parameters a form POST from the first; the
// link bound of a URL does not hold for a link in a POST body.
TEST_F(HeaderTransport, AllDebridBearerAndPostsFirst) {
  const std::string bearer = "\"request_headers\":{\"Authorization\":\"Bearer k+y/1\"}";
  const std::string long_link = "magnet:?xt=urn:btih:abc" + std::string(3400, 'x');
  std::string routes = "{";
  routes += "\"" + std::string(k_ad) + "/v4/user?agent=tundralux\":{" + bearer + ",\"body\":\"" +
            ok("{}") + "\"},";
  routes += "\"" + std::string(k_ad) + "/v4/magnet/upload?agent=tundralux\":{" + bearer +
            ",\"posts\":[{\"request_body\":\"magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc" +
            std::string(3400, 'x') + "\",\"body\":\"" + ok("{\\\"magnets\\\":[{\\\"id\\\":7}]}") +
            "\"}]},";
  routes += "\"*\":{\"code\":401}}";
  load(routes);
  ASSERT_EQ(kelvor_validate(k_debrid), KELVOR_OK) << kelvor_last_error();
  EXPECT_STREQ(kelvor_fake_io_last_url(), "https://api.alldebrid.com/v4/user?agent=tundralux");
  // 3400 bytes of link go in the body: uploaded (not ready, kept).
  EXPECT_EQ(kelvor_download(k_debrid, ("{\"Link\":\"" + long_link + "\"}").c_str()),
            KELVOR_E_NOTFOUND);
  EXPECT_NE(std::string(kelvor_last_error()).find("not instantly available (kept)"),
            std::string::npos)
      << kelvor_last_error();
  EXPECT_STREQ(kelvor_fake_io_last_url(),
               "https://api.alldebrid.com/v4/magnet/upload?agent=tundralux");

  // Through the first form the same link is posted too, the key in the query.
  kelvor_fake_io_reset();
  kelvor_download(k_debrid, ("{\"Link\":\"" + long_link + "\"}").c_str());
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
  EXPECT_STREQ(kelvor_fake_io_last_url(),
               "https://api.alldebrid.com/v4/magnet/upload?agent=tundralux&apikey=k%2By%2F1");
}

// A 429 with Retry-After names the wait, in both clients; through the first
// form the wait cannot reach the client.
TEST_F(HeaderTransport, RetryAfterIsNamed) {
  load(
      "{\"http://10.0.0.5:8096/UserViews\":{\"code\":429,\"response_headers\":{\"retry-after\":"
      "\"30\"}},\"https://api.alldebrid.com/v4/user?agent=tundralux\":{\"code\":429,"
      "\"response_headers\":{\"Retry-After\":\"1\"}},\"https://api.alldebrid.com/v4.1/magnet/"
      "status?agent=tundralux\":{\"code\":429,\"response_headers\":{\"Retry-After\":\"soon\"}}}");
  EXPECT_EQ(kelvor_list(k_media, ""), KELVOR_E_RATELIMIT);
  EXPECT_STREQ(kelvor_last_error(),
               "JELLYFIN.list: rate limited: Items request failed: retry after 30 seconds");
  EXPECT_EQ(kelvor_validate(k_debrid), KELVOR_E_RATELIMIT);
  EXPECT_STREQ(kelvor_last_error(),
               "ALLDEBRID.validate: rate limited: user request failed: retry after 1 second");
  EXPECT_EQ(kelvor_list(k_debrid, ""), KELVOR_E_RATELIMIT);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.list: rate limited: magnet/status failed");
}

TEST(RetryAfter, DeltaSecondsAndHttpDates) {
  EXPECT_EQ(kelvor::retry_after_seconds("120"), 120);
  EXPECT_EQ(kelvor::retry_after_seconds(" 0 "), 0);
  EXPECT_EQ(kelvor::retry_after_seconds("99999999999999999999999"), 999999999999999999);
  EXPECT_EQ(kelvor::retry_after_seconds("-5"), -1);
  EXPECT_EQ(kelvor::retry_after_seconds("1.5"), -1);
  EXPECT_EQ(kelvor::retry_after_seconds(""), -1);
  EXPECT_EQ(kelvor::retry_after_seconds("Sun, 06 Nov 1994 08:49:37 GMT"), 0);  // passed
  EXPECT_EQ(kelvor::retry_after_seconds("Sun, 06 Nov 1994 08:49:37 UTC"), -1);
  EXPECT_EQ(kelvor::retry_after_seconds("Sun, 06 Foo 1994 08:49:37 GMT"), -1);
  // A date ahead asks to wait until then.
  EXPECT_GT(kelvor::retry_after_seconds("Fri, 01 Jan 2999 00:00:00 GMT"), 0);
}

// The fixture's second form installed with kelvor_set_http_io: dispatch
// builds handlers a first-form record over it, and the clients use headers.
TEST_F(HeaderTransport, InstalledSecondForm) {
  load(std::string("{\"http://10.0.0.5:8096/UserViews\":{\"request_headers\":{\"Authorization\":"
                   "\"MediaBrowser Token=\\\"s3cr3t-key\\\"\"},\"body\":\"") +
       k_items + "\"}}");
  kelvor_set_io(nullptr);
  kelvor_set_http_io(kelvor_fake_http_io());
  ASSERT_EQ(kelvor_list(k_media, ""), KELVOR_OK) << kelvor_last_error();
  // A record whose size does not cover its members counts as none.
  kelvor_http_io small = *kelvor_fake_http_io();
  small.size = 8;
  kelvor_set_http_io(&small);
  EXPECT_EQ(kelvor_list(k_media, ""), KELVOR_E_NETWORK);
  // kelvor_reset drops it too.
  kelvor_set_http_io(kelvor_fake_http_io());
  kelvor_reset();
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
  EXPECT_EQ(kelvor_list(k_media, ""), KELVOR_E_NETWORK);
}

// The conformance runner wraps the second form: the built-in Jellyfin client
// passes against a table that requires the header.
TEST_F(HeaderTransport, ConformanceThroughTheWrappedSecondForm) {
  const std::string header =
      "\"request_headers\":{\"Authorization\":\"MediaBrowser Token=\\\"s3cr3t-key\\\"\"}";
  load(
      "{\"http://10.0.0.5:8096/System/Info/Public\":{\"body\":\"{\\\"Version\\\":\\\"1\\\"}\"},"
      "\"http://10.0.0.5:8096/UserViews\":{" +
      header + ",\"body\":\"" + k_items + "\"},\"*\":{\"code\":404}}");
  const int32_t failures =
      kelvor_conformance(kelvor_fake_handler(0), kelvor_fake_io(),
                         "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\",\"FullUrl\":"
                         "\"http://10.0.0.5:8096\",\"APIKey\":\"s3cr3t-key\"}",
                         "{\"id\":\"1\"}", nullptr);
  EXPECT_EQ(failures, 0) << kelvor_result();
}

}  // namespace
