// The Jellyfin client called directly, with a transport of the test's own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/fail_alloc.h"
#include "handlers/jellyfin.h"
#include "handlers/toolkit.h"
#include "test_transport.h"

namespace {

using test::json_object;
using test::reply;
using test::test_transport;

constexpr const char *k_base = "http://10.0.0.5:8096";
// A probe answer that validate accepts. Only the quoted word "Version" decides that, as
// LooksForTheQuotedWordVersion shows; the other members just make the body look real.
constexpr const char *k_info =
    "{\"LocalAddress\":\"http://10.0.0.5:8096\",\"ServerName\":\"den\",\"Version\":\"10.10.7\","
    "\"ProductName\":\"Jellyfin Server\",\"OperatingSystem\":\"\",\"Id\":\"4f1c\","
    "\"StartupWizardCompleted\":true}";

// Return code and answer text of one client call. The helpers below fill out from a C string, so
// it ends at the first NUL and is empty when the client leaves an empty text.
struct result {
  int32_t rc;
  std::string out;
};

// Runs jellyfin_validate on a fresh buffer and passes cap on unchanged, so a test can shrink the
// room the client believes it has. The buffer starts zeroed, which keeps the text terminated even
// if the call writes nothing.
result validate(test_transport &t, const std::string &settings, int32_t cap = 4096) {
  // At least one byte is allocated even for a cap of zero or less, so reading the text back stays
  // valid.
  std::string buf(cap > 0 ? cap : 1, '\0');
  int32_t rc = kelvor::jellyfin_validate(t.io(), settings.c_str(), buf.data(), cap);
  // Going through c_str() drops the padding. Returning buf itself would give a string of cap bytes
  // that equals none of the expected answers.
  return {rc, buf.c_str()};
}

// Takes the raw io pointer rather than a test_transport, so that tests can pass nullptr for a
// missing transport. Settings and folder are plain pointers for the same reason.
result list(const kelvor_io *io, const char *settings, const char *folder, int32_t cap = 65536) {
  std::string buf(cap > 0 ? cap : 1, '\0');
  int32_t rc = kelvor::jellyfin_list(io, settings, folder, buf.data(), cap);
  return {rc, buf.c_str()};
}

// Works like list. The tests pass a null io here freely, since building a stream URL sends no
// request.
result stream(const kelvor_io *io, const char *settings, const char *entry, int32_t cap = 4096) {
  std::string buf(cap > 0 ? cap : 1, '\0');
  int32_t rc = kelvor::jellyfin_stream(io, settings, entry, buf.data(), cap);
  return {rc, buf.c_str()};
}

// Builds the exact error text expected from the client. The message is inserted without JSON
// escaping, so it must hold no quotes or backslashes.
std::string err(const char *msg) { return std::string("{\"error\":\"") + msg + "\"}"; }

// ---- validate -----------------------------------------------------------

TEST(JellyfinValidate, BuildsTheBaseUrlFromTheTypedAddress) {
  // The longest host name that is accepted. The next test uses 256 bytes and expects a refusal, so
  // the two together pin the limit.
  const std::string host255(255, 'h');
  struct {
    const char *server, *port, *https, *full;
  } table[] = {
      {"https://10.0.0.5:81/web", "81", "true", "https://10.0.0.5:81"},
      // The typed scheme and port count; the "web" path is the web client's.
      {"https://10.0.0.5:81/web", nullptr, nullptr, "https://10.0.0.5:81"},
      {"10.0.0.5", nullptr, nullptr, "http://10.0.0.5:8096"},
      {"http://media.lan?x=1", "8920", nullptr, "http://media.lan:8920"},
      {"ftp://a://b", nullptr, nullptr, "http://a:8096"},
      {"True", nullptr, "True", "https://True:8096"},
      {"h", nullptr, " TRUE\n", "https://h:8096"},
      {"h", nullptr, "\t\r\ntrue", "https://h:8096"},
      {"h", nullptr, "true   and more", "https://h:8096"},
      {"h", nullptr, "1", "http://h:8096"},
      {"h", nullptr, "yes", "http://h:8096"},
      {"h", nullptr, "on", "http://h:8096"},
      {"h", nullptr, "truex", "http://h:8096"},
      {"h", nullptr, "tru e", "http://h:8096"},
      {"h", nullptr, "", "http://h:8096"},
      {host255.c_str(), nullptr, nullptr, nullptr},
  };
  for (auto &row : table) {
    // A new transport for each row keeps the recorded URLs and the count of released texts from
    // carrying over to the next one.
    test_transport t;
    // The fields are the transport's own return code, the HTTP status, the body and an error text.
    // A nonzero first field means the request itself failed, whatever status stands beside it.
    t.fallback = {0, 200, k_info, nullptr};
    std::string full = row.full ? row.full : "http://" + host255 + ":8096";
    result r = validate(t, json_object({{"ServerUrl", row.server},
                                        {"ServerPort", row.port},
                                        {"UseHttps", row.https},
                                        {"RuntimeType", "JELLYFIN"}}));
    EXPECT_EQ(r.rc, KELVOR_OK) << row.server;
    EXPECT_EQ(r.out, "{\"FullUrl\":\"" + full + "\",\"RuntimeType\":\"JELLYFIN\"}");
    // Comparing the whole vector checks the count as well as the address: exactly one probe, sent
    // to the same base URL that the answer reports.
    EXPECT_EQ(t.urls, std::vector<std::string>{full + "/System/Info/Public"});
    EXPECT_TRUE(t.balanced());
  }
}

TEST(JellyfinValidate, RefusesMissingOrEmptyHostWithoutARequest) {
  // One byte over the accepted length. Such a host gets the same "ServerUrl is empty" message as a
  // missing one.
  const std::string host256(256, 'h');
  // The scheme and path around the host do not change the verdict, because the limit applies to
  // the host part once they are cut away.
  const std::string long_with_scheme = "http://" + host256 + "/web";
  // The host can be empty in several ways: no member, a null, an empty text, a scheme with nothing
  // behind it, or a port or path that follows the scheme at once.
  const std::string settings[] = {
      json_object({{"ServerPort", "81"}}),
      json_object({{"ServerUrl", nullptr}}),
      json_object({{"ServerUrl", ""}}),
      json_object({{"ServerUrl", "http://"}}),
      json_object({{"ServerUrl", "https://:8096"}}),
      json_object({{"ServerUrl", "http:///path"}}),
      json_object({{"ServerUrl", host256.c_str()}}),
      json_object({{"ServerUrl", long_with_scheme.c_str()}}),
  };
  for (const auto &s : settings) {
    test_transport t;
    result r = validate(t, s);
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG) << s;
    EXPECT_EQ(r.out, err("ServerUrl is empty")) << s;
    // Settings are judged before anything is sent, so a refused address must leave no trace in the
    // transport.
    EXPECT_TRUE(t.urls.empty());
  }
}

TEST(JellyfinValidate, SettingsThatDoNotParse) {
  // Besides plain garbage, the list holds an object with a nested object as a value, and a sound
  // object followed by more text. Both are refused, so settings must be one flat object and
  // nothing else.
  for (const char *s : {"", "[]", "{\"a\":{}}", "not json", "{\"ServerUrl\":\"h\"} x"}) {
    test_transport t;
    result r = validate(t, s);
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG) << s;
    EXPECT_EQ(r.out, err("settings are not a JSON object")) << s;
  }
  char buf[128];
  // Called directly because the helper takes a std::string, which cannot stand for a null pointer.
  // The transport is null too, and E_CONFIG rather than E_NETWORK shows that the settings are
  // checked first.
  EXPECT_EQ(kelvor::jellyfin_validate(nullptr, nullptr, buf, sizeof buf), KELVOR_E_CONFIG);
  EXPECT_STREQ(buf, err("settings are not a JSON object").c_str());
}

TEST(JellyfinValidate, ProbeFailuresKeepTheTransportCode) {
  // Paired by index with codes below, so a reply added here needs its code at the same place. The
  // 401 body contains "Version" and still fails, which shows that the status is looked at before
  // the body. The last reply has status 200 and a sound body, but the transport's -1 wins and
  // gives E_NETWORK.
  const reply replies[] = {
      {0, 401, "{\"Version\":\"1\"}", nullptr},
      {0, 403, nullptr, nullptr},
      {0, 404, "nope", nullptr},
      {0, 429, nullptr, nullptr},
      {0, 500, "oops", nullptr},
      {0, 302, nullptr, nullptr},
      {0, 0, nullptr, nullptr},
      {-1, 200, k_info, "connection refused"},
  };
  // 401 and 403 both map to E_AUTH and a 500 to E_NETWORK. A redirect (302) and a status of 0 are
  // answers the client cannot use, hence E_PROTOCOL.
  const int32_t codes[] = {KELVOR_E_AUTH,      KELVOR_E_AUTH,    KELVOR_E_NOTFOUND,
                           KELVOR_E_RATELIMIT, KELVOR_E_NETWORK, KELVOR_E_PROTOCOL,
                           KELVOR_E_PROTOCOL,  KELVOR_E_NETWORK};
  for (size_t i = 0; i < std::size(replies); ++i) {
    test_transport t;
    t.fallback = replies[i];
    result r = validate(t, json_object({{"ServerUrl", "10.0.0.5"}}));
    EXPECT_EQ(r.rc, codes[i]) << i;
    // The code tells the failures apart; the message is the same for each of them and does not
    // pass on the transport's "connection refused".
    EXPECT_EQ(r.out, err("server did not answer /System/Info/Public")) << i;
    EXPECT_TRUE(t.balanced()) << i;
  }
  char buf[128];
  // With sound settings, a missing transport is reported just like a server that cannot be
  // reached.
  EXPECT_EQ(kelvor::jellyfin_validate(nullptr, json_object({{"ServerUrl", "h"}}).c_str(), buf, 128),
            KELVOR_E_NETWORK);
  EXPECT_STREQ(buf, err("server did not answer /System/Info/Public").c_str());
}

// The probe body is searched as text and not parsed as JSON: a body that is no JSON at all passes
// if it holds "Version" with its quotes. The match respects case, so "version" fails, and so does
// the bare word without quotes.
TEST(JellyfinValidate, LooksForTheQuotedWordVersion) {
  struct {
    const char *body;
    bool ok;
  } table[] = {
      {k_info, true},
      {"not json at all \"Version\" here", true},
      {"{\"version\":\"10.10\"}", false},
      {"Version: 10.10", false},
      {"", false},
      {nullptr, false},
  };
  for (auto &row : table) {
    test_transport t;
    // An empty body and a null one must end the same way, in E_PROTOCOL and not in a crash or a
    // success.
    t.fallback = {0, 200, row.body, nullptr};
    result r = validate(t, json_object({{"ServerUrl", "10.0.0.5"}}));
    if (row.ok) {
      EXPECT_EQ(r.rc, KELVOR_OK);
      EXPECT_EQ(r.out, "{\"FullUrl\":\"http://10.0.0.5:8096\",\"RuntimeType\":\"JELLYFIN\"}");
    } else {
      EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << (row.body ? row.body : "(no body)");
      EXPECT_EQ(r.out, err("no Version in /System/Info/Public"));
    }
    EXPECT_TRUE(t.balanced());
  }
}

TEST(JellyfinValidate, AnswerNeedsRoomForItsNul) {
  const std::string answer = "{\"FullUrl\":\"http://h:8096\",\"RuntimeType\":\"JELLYFIN\"}";
  const std::string settings = json_object({{"ServerUrl", "h"}});
  test_transport t;
  t.fallback = {0, 200, k_info, nullptr};
  // The smallest capacity that works is the text's length plus one byte for the NUL. One byte less
  // must give E_BUFFER with an empty text, never a shortened JSON answer.
  const int32_t fit = static_cast<int32_t>(answer.size()) + 1;
  EXPECT_EQ(validate(t, settings, fit).out, answer);
  result r = validate(t, settings, fit - 1);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(validate(t, settings, 8).rc, KELVOR_E_BUFFER);
  EXPECT_EQ(t.urls.size(), 3u);  // every attempt probes again
  EXPECT_TRUE(t.balanced());
}

// ---- list ---------------------------------------------------------------

const std::string k_list_settings =
    json_object({{"FullUrl", k_base}, {"APIKey", "k+y/z"}, {"RuntimeType", "JELLYFIN"}});

// The root (an empty or null folder) is listed through /UserViews, any other folder through /Items
// with its ParentId. Key and folder are percent-encoded, so "k+y/z" travels as k%2By%2Fz; a bare +
// in a query is commonly read as a space. Without a key, or with a null one, the ApiKey parameter
// is still sent, with an empty value.
TEST(JellyfinList, SendsTheTokenAsApiKey) {
  struct {
    std::string settings;
    const char *folder;
    std::string url;
  } table[] = {
      {k_list_settings, "", std::string(k_base) + "/UserViews?ApiKey=k%2By%2Fz"},
      {k_list_settings, nullptr, std::string(k_base) + "/UserViews?ApiKey=k%2By%2Fz"},
      {k_list_settings, "abc def",
       std::string(k_base) + "/Items?ParentId=abc%20def&Fields=MediaSources&ApiKey=k%2By%2Fz"},
      {json_object({{"FullUrl", k_base}}), "", std::string(k_base) + "/UserViews?ApiKey="},
      {json_object({{"FullUrl", k_base}, {"APIKey", nullptr}}), "f/1",
       std::string(k_base) + "/Items?ParentId=f%2F1&Fields=MediaSources&ApiKey="},
  };
  for (auto &row : table) {
    test_transport t;
    // An empty Items array is a valid listing and becomes "[]", not an error.
    t.fallback = {0, 200, "{\"Items\":[],\"TotalRecordCount\":0,\"StartIndex\":0}", nullptr};
    result r = list(t.io(), row.settings.c_str(), row.folder);
    EXPECT_EQ(r.rc, KELVOR_OK);
    EXPECT_EQ(r.out, "[]");
    EXPECT_EQ(t.urls, std::vector<std::string>{row.url});
    EXPECT_TRUE(t.balanced());
  }
}

TEST(JellyfinList, CutsTheUrlAt1199Bytes) {
  test_transport t;
  t.fallback = {0, 200, "{\"Items\":[]}", nullptr};
  // The base is 7 + 480 + 5 = 492 bytes. With the 16 bytes of "/Items?ParentId=" and 900 of
  // encoded folder the URL would reach 1408 bytes before its remaining parameters, so the cut
  // falls inside the folder.
  const std::string full = "http://" + std::string(480, 'h') + ":8096";
  const std::string folder(300, ' ');  // 900 bytes once encoded
  // The return value is dropped on purpose: this test looks only at the URL that the transport
  // received.
  list(t.io(), json_object({{"FullUrl", full.c_str()}, {"APIKey", "abc"}}).c_str(), folder.c_str());
  // ASSERT rather than EXPECT, because the lines below index urls[0] and must not run when nothing
  // was sent.
  ASSERT_EQ(t.urls.size(), 1u);
  EXPECT_EQ(t.urls[0].size(), 1199u);
  // 17 is the length of "/Items?ParentId=" plus the first % of the encoded spaces, so the base and
  // the start of the folder must have come through whole.
  EXPECT_EQ(t.urls[0].compare(0, full.size() + 17, full + "/Items?ParentId=%"), 0);
}

TEST(JellyfinList, MapsItemsAndSkipsTheUnfit) {
  test_transport t;
  // Five items, of which two are dropped: the one whose Id is a number and the one without a Name.
  // The last item survives with odd values: an IsFolder that is the text "true" makes no folder,
  // and a Size directly on the item is ignored.
  t.fallback = {
      0, 200,
      "{\"Items\":[{\"Name\":\"A\",\"Id\":\"1\",\"IsFolder\":true},{\"Name\":\"a/b\",\"Id\":"
      "\"2\"},{\"Name\":\"C\",\"Id\":3},{\"Id\":\"4\"},{\"Name\":\"E\",\"Id\":\"5\","
      "\"IsFolder\":\"true\",\"Size\":1.5,\"ProductionYear\":1999}]}",
      nullptr};
  result r = list(t.io(), k_list_settings.c_str(), "");
  EXPECT_EQ(r.rc, KELVOR_OK);
  // The bytes E2 88 95 are U+2215 in UTF-8, which stands in for '/' in the name so that it reads
  // as one path segment. The literal is split after \x95 because a hex escape takes every hex
  // digit that follows and would swallow the 'b'.
  EXPECT_EQ(r.out,
            "[{\"name\":\"A\",\"path\":\"/1\",\"folder\":true,\"size\":-1,\"title\":\"A\",\"id\":"
            "\"1\",\"kind\":\"folder\"},{\"name\":\"a\xE2\x88\x95"
            "b\",\"path\":\"/2\",\"folder\":false,\"size\":-1,"
            "\"title\":\"a/b\",\"id\":\"2\"},{\"name\":\"E\",\"path\":\"/"
            "5\",\"folder\":false,\"size\":-1,\"title\":\"E\","
            "\"year\":1999,\"id\":\"5\"}]");
}

TEST(JellyfinList, ItemShapes) {
  struct {
    // An item needs a non-empty text Name and a text Id; an empty Id is still kept, with the path
    // "/". When a member appears twice, the first counts, so "IsFolder":1 followed by true gives
    // no folder. Numbers must be plain integers: a size of 5e3 becomes -1 and a year of 2.0e3 is
    // left out, as is a year sent as text. The Type "Movie" becomes the kind "movie", and
    // 72000000000 ticks of 100 ns become a duration of 7200 seconds.
    const char *item;
    const char *out;  // nullptr: skipped
  } table[] = {
      {"1", nullptr},
      {"\"x\"", nullptr},
      {"null", nullptr},
      {"[]", nullptr},
      {"[{\"Name\":\"A\",\"Id\":\"1\"}]", nullptr},
      {"{}", nullptr},
      {"{\"Name\":\"\",\"Id\":\"1\"}", nullptr},
      {"{\"Name\":\"\\u0000x\",\"Id\":\"1\"}", nullptr},
      {"{\"Name\":5,\"Id\":\"1\"}", nullptr},
      {"{\"Name\":\"A\"}", nullptr},
      {"{\"Name\":\"A\",\"Id\":null}", nullptr},
      // A '/' keeps the item: U+2215 in the name, the title as sent.
      {"{\"Name\":\"/\",\"Id\":\"1\"}",
       "{\"name\":\"\xE2\x88\x95\",\"path\":\"/1\",\"folder\":false,\"size\":-1,\"title\":\"/\","
       "\"id\":\"1\"}"},
      {"{\"Name\":\"Face/Off\",\"Id\":\"2\"}",
       "{\"name\":\"Face\xE2\x88\x95"
       "Off\",\"path\":\"/2\",\"folder\":false,\"size\":-1,"
       "\"title\":\"Face/Off\",\"id\":\"2\"}"},
      {"{\"Name\":\"Fahrenheit 9/11 //\",\"Id\":\"3\"}",
       "{\"name\":\"Fahrenheit 9\xE2\x88\x95"
       "11 \xE2\x88\x95\xE2\x88\x95\",\"path\":\"/3\","
       "\"folder\":false,\"size\":-1,\"title\":\"Fahrenheit 9/11 //\",\"id\":\"3\"}"},
      {"{\"Name\":\"A\",\"Name\":\"B/C\",\"Id\":\"1\"}",
       "{\"name\":\"A\",\"path\":\"/"
       "1\",\"folder\":false,\"size\":-1,\"title\":\"A\",\"id\":\"1\"}"},
      {"{\"Name\":\"A/B\",\"Name\":\"C\",\"Id\":\"1\"}",
       "{\"name\":\"A\xE2\x88\x95"
       "B\",\"path\":\"/1\",\"folder\":false,\"size\":-1,\"title\":"
       "\"A/B\",\"id\":\"1\"}"},
      {"{\"Name\":\"A\",\"Id\":\"\"}",
       "{\"name\":\"A\",\"path\":\"/\",\"folder\":false,\"size\":-1,\"title\":\"A\",\"id\":\"\"}"},
      {"{\"Name\":\"Up \\\"Q\\\"\",\"Id\":\"a\\\\b\",\"IsFolder\":false,"
       "\"MediaSources\":[{\"Size\":734003200}],\"ProductionYear\":\"1999\",\"Type\":\"Movie\","
       "\"RunTimeTicks\":72000000000}",
       "{\"name\":\"Up \\\"Q\\\"\",\"path\":\"/a\\\\b\",\"folder\":false,\"size\":734003200,"
       "\"title\":\"Up \\\"Q\\\"\",\"id\":\"a\\\\b\",\"duration\":7200,\"kind\":\"movie\"}"},
      {"{\"Name\":\"Caf\\u00e9\",\"Id\":\"9\",\"IsFolder\":1,\"MediaSources\":[{\"Size\":0}],"
       "\"ProductionYear\":2001,"
       "\"IsFolder\":true}",
       "{\"name\":\"Caf\xc3\xa9\",\"path\":\"/9\",\"folder\":false,\"size\":0,\"title\":"
       "\"Caf\xc3\xa9\",\"year\":2001,\"id\":\"9\"}"},
      {"{\"Name\":\"Y\",\"Id\":\"7\",\"MediaSources\":[{\"Size\":5e3}],\"ProductionYear\":2.0e3}",
       "{\"name\":\"Y\",\"path\":\"/"
       "7\",\"folder\":false,\"size\":-1,\"title\":\"Y\",\"id\":\"7\"}"},
  };
  for (auto &row : table) {
    test_transport t;
    // The body lives in a named string so that the pointer stored in the reply stays valid during
    // the call.
    const std::string body = std::string("{\"Items\":[") + row.item + "]}";
    t.fallback = {0, 200, body.c_str(), nullptr};
    result r = list(t.io(), k_list_settings.c_str(), "");
    EXPECT_EQ(r.rc, KELVOR_OK) << row.item;
    // A skipped item leaves an empty array and the code KELVOR_OK: one unfit item never fails the
    // listing around it.
    EXPECT_EQ(r.out, row.out ? std::string("[") + row.out + "]" : "[]") << row.item;
  }
}

// Items shaped as the server's BaseItemDto (MediaSources, RunTimeTicks,
// ImageTags, Type, CollectionType, MediaType): what a player shows beside
// the name. An odd value never fails the listing; it only leaves its
// member out (or the size at -1).
TEST(JellyfinList, WhatAPlayerShows) {
  const std::string img = std::string(k_base) + "/Items/";
  struct {
    // Size comes from the first entry of the MediaSources array alone, so [{}, {"Size":5}] gives
    // -1. Ticks are rounded to the nearest second: 14999999 gives 1 and 15000000 gives 2. A Type
    // that is not recognised passes the choice on, and matching respects case, so "movie" with
    // MediaType "Unknown" yields no kind. A poster needs both an id and a non-empty tag: an album
    // tag without an AlbumId gives no image.
    const char *item;
    std::string tail;  // the members after "id", or the whole item's fields
  } table[] = {
      // A film: size of the first media source, 5964.8 s rounded, its poster.
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"Type\":\"Movie\",\"MediaType\":\"Video\",\"RunTimeTicks\":"
       "59648000000,\"MediaSources\":[{\"Size\":4817263841,\"Container\":\"mkv\"},{\"Size\":1}],"
       "\"ImageTags\":{\"Thumb\":\"t\",\"Primary\":\"c3/d2\"}}",
       "\"size\":4817263841,\"title\":\"M\",\"id\":\"m1\",\"duration\":5965,\"kind\":\"movie\","
       "\"image\":\"" +
           img + "m1/Images/Primary?tag=c3%2Fd2\""},
      // Sizes the server should not send: -1, and the folder still lists.
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":[{\"Size\":-5}]}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"Size\":-5}", "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"Size\":77}", "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":[{\"Size\":\"5\"}]}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":[{}, {\"Size\":5}]}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":{\"Size\":5}}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":[{\"Size\":18446744073709551615}]}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"MediaSources\":[{\"Size\":0}],\"RunTimeTicks\":0}",
       "\"size\":0,\"title\":\"M\",\"id\":\"m1\",\"duration\":0"},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"RunTimeTicks\":-1}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"RunTimeTicks\":1.5e7}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\""},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"RunTimeTicks\":14999999}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\",\"duration\":1"},
      {"{\"Name\":\"M\",\"Id\":\"m1\",\"RunTimeTicks\":15000000}",
       "\"size\":-1,\"title\":\"M\",\"id\":\"m1\",\"duration\":2"},
      // A folder has no size, even when a media source names one.
      {"{\"Name\":\"S\",\"Id\":\"s1\",\"IsFolder\":true,\"Type\":\"Series\",\"MediaSources\":[{"
       "\"Size\":9}],"
       "\"RunTimeTicks\":26000000000}",
       "\"size\":-1,\"title\":\"S\",\"id\":\"s1\",\"duration\":2600,\"kind\":\"series\""},
      // Kinds by Type, then CollectionType, then MediaType, then folder.
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"Episode\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"episode\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"Season\",\"IsFolder\":true}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"season\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"MusicAlbum\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"album\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"Audio\",\"MediaType\":\"Audio\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"track\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"BoxSet\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"collection\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"CollectionFolder\",\"CollectionType\":\"movies\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"library\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"UserView\",\"CollectionType\":\"tvshows\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"library\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"Plugin\",\"CollectionType\":\"music\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"library\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"TvChannel\",\"MediaType\":\"Video\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"video\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"MediaType\":\"Audio\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"audio\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"AggregateFolder\",\"IsFolder\":true}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\",\"kind\":\"folder\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":\"movie\",\"MediaType\":\"Unknown\"}",
       "\"size\":-1,\"title\":\"E\",\"id\":\"e\""},
      {"{\"Name\":\"E\",\"Id\":\"e\",\"Type\":5}", "\"size\":-1,\"title\":\"E\",\"id\":\"e\""},
      // Posters: the item's own, else its album's or its series'.
      {"{\"Name\":\"T\",\"Id\":\"t\",\"ImageTags\":{},\"AlbumId\":\"a "
       "b\",\"AlbumPrimaryImageTag\":\"x\"}",
       "\"size\":-1,\"title\":\"T\",\"id\":\"t\",\"image\":\"" + img +
           "a%20b/Images/Primary?tag=x\""},
      {"{\"Name\":\"T\",\"Id\":\"t\",\"SeriesId\":\"s\",\"SeriesPrimaryImageTag\":\"y\"}",
       "\"size\":-1,\"title\":\"T\",\"id\":\"t\",\"image\":\"" + img + "s/Images/Primary?tag=y\""},
      {"{\"Name\":\"T\",\"Id\":\"t\",\"ImageTags\":{\"Primary\":\"\"},\"AlbumPrimaryImageTag\":"
       "\"x\"}",
       "\"size\":-1,\"title\":\"T\",\"id\":\"t\""},
      {"{\"Name\":\"T\",\"Id\":\"\",\"ImageTags\":{\"Primary\":\"p\"}}",
       "\"size\":-1,\"title\":\"T\",\"id\":\"\""},
      {"{\"Name\":\"T\",\"Id\":\"t\",\"ImageTags\":{\"Primary\":7}}",
       "\"size\":-1,\"title\":\"T\",\"id\":\"t\""},
  };
  for (auto &row : table) {
    test_transport t;
    const std::string body = std::string("{\"Items\":[") + row.item + "]}";
    t.fallback = {0, 200, body.c_str(), nullptr};
    result r = list(t.io(), k_list_settings.c_str(), "f");
    ASSERT_EQ(r.rc, KELVOR_OK) << row.item;
    // Name and Id of these items are plain texts, written back as they are.
    auto text_of = [&](const char *key) {
      // Reads a text member straight out of the item's source, from "key":" to the next quote.
      // That holds only while the item contains the key and its value has no escaped quote. The
      // opening quote in the pattern keeps "Id" from matching inside "AlbumId" or "SeriesId".
      const std::string item = row.item, k = std::string("\"") + key + "\":\"";
      const size_t at = item.find(k) + k.size();
      return item.substr(at, item.find('"', at) - at);
    };
    // Only the JSON literal true is searched for, the same rule the client follows; a quoted
    // "true" would not match.
    const bool folder = std::string(row.item).find("\"IsFolder\":true") != std::string::npos;
    // The leading members are the same for the whole table, so they are put together here and each
    // row spells out only what follows, from size onward.
    const std::string want = "[{\"name\":\"" + text_of("Name") + "\",\"path\":\"/" + text_of("Id") +
                             "\",\"folder\":" + (folder ? "true" : "false") + "," + row.tail + "}]";
    EXPECT_EQ(r.out, want) << row.item;
    // The poster's URL carries no key.
    EXPECT_EQ(r.out.find("ApiKey"), std::string::npos);
    // The start of the encoded key is searched for as well, which would catch the key if it were
    // sent under another parameter name.
    EXPECT_EQ(r.out.find("k%2By"), std::string::npos);
  }
}

// The two kinds of token: a user's access token lists the user's views; a
// dashboard API key names no user, so the views answer 404 (the server's
// UserViewsController finds no user) and the media folders list the
// libraries. One library lists by its ParentId for either kind.
TEST(JellyfinList, BothTokenKindsListTheLibraries) {
  // Routes are looked up by the full URL, so these two strings must match the client's requests
  // byte for byte, encoded key included.
  const std::string views = std::string(k_base) + "/UserViews?ApiKey=k%2By%2Fz";
  const std::string folders = std::string(k_base) + "/Library/MediaFolders?ApiKey=k%2By%2Fz";
  const std::string library =
      "{\"Items\":[{\"Name\":\"Movies\",\"ServerId\":\"s\",\"Id\":\"f1\",\"IsFolder\":true,"
      "\"Type\":"
      "\"CollectionFolder\",\"CollectionType\":\"movies\",\"ImageTags\":{\"Primary\":\"p1\"}}],"
      "\"TotalRecordCount\":1,\"StartIndex\":0}";
  const std::string answer =
      "[{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":\"Movies\","
      "\"id\":\"f1\",\"kind\":\"library\",\"image\":\"" +
      std::string(k_base) + "/Items/f1/Images/Primary?tag=p1\"}]";
  struct {
    const char *kind;
    test::reply at_views;
    test::reply at_folders;
    int32_t rc;
    std::string out;
    // The number of requests tells whether the media folders were asked. Only a 404 from the views
    // leads on to them, and then the second reply decides the result. In the "wrong key" row the
    // folders would have answered 200, so E_AUTH after one request proves that a 401 ends the call
    // there.
    size_t requests;
  } table[] = {
      {"user token",
       {0, 200, library.c_str(), nullptr},
       {0, 403, nullptr, nullptr},
       KELVOR_OK,
       answer,
       1},
      {"API key",
       {0, 404, nullptr, nullptr},
       {0, 200, library.c_str(), nullptr},
       KELVOR_OK,
       answer,
       2},
      {"wrong key",
       {0, 401, nullptr, nullptr},
       {0, 200, library.c_str(), nullptr},
       KELVOR_E_AUTH,
       err("Items request failed"),
       1},
      {"no views, no elevation",
       {0, 404, nullptr, nullptr},
       {0, 403, nullptr, nullptr},
       KELVOR_E_AUTH,
       err("Items request failed"),
       2},
      {"no server",
       {0, 404, nullptr, nullptr},
       {0, 404, nullptr, nullptr},
       KELVOR_E_NOTFOUND,
       err("folder not found"),
       2},
  };
  for (auto &row : table) {
    // Adds the row's name to failure messages, since the checks below do not print it themselves.
    SCOPED_TRACE(row.kind);
    test_transport t;
    t.routes[views] = row.at_views;
    t.routes[folders] = row.at_folders;
    result r = list(t.io(), k_list_settings.c_str(), "");
    EXPECT_EQ(r.rc, row.rc);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(t.urls.size(), row.requests);
    EXPECT_EQ(t.urls[0], views);
    EXPECT_TRUE(t.balanced());
  }
  // Below the root, the same request for both kinds; a ParentId the server
  // does not know is answered 400 ("Invalid parent id"), no such folder.
  struct {
    test::reply reply;
    int32_t rc;
    std::string out;
  } below[] = {
      {{0, 200, library.c_str(), nullptr}, KELVOR_OK, answer},
      {{0, 400, "Invalid parent id", nullptr}, KELVOR_E_NOTFOUND, err("no such folder")},
      {{0, 404, nullptr, nullptr}, KELVOR_E_NOTFOUND, err("folder not found")},
      {{0, 401, nullptr, nullptr}, KELVOR_E_AUTH, err("Items request failed")},
  };
  for (auto &row : below) {
    test_transport t;
    t.fallback = row.reply;
    // The folder is given as an answer's path member has it, with a leading slash. That slash is
    // removed, so the request carries ParentId=f1; a slash further inside would be encoded as %2F.
    result r = list(t.io(), k_list_settings.c_str(), "/f1");
    EXPECT_EQ(r.rc, row.rc);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(t.urls,
              std::vector<std::string>{std::string(k_base) +
                                       "/Items?ParentId=f1&Fields=MediaSources&ApiKey=k%2By%2Fz"});
    EXPECT_TRUE(t.balanced());
  }
  // A 400 for the root listing is no missing folder.
  test_transport t;
  // The same status means E_NOTFOUND below the root, where a ParentId was sent that the server can
  // reject. The root request names no folder, so here it counts as a protocol error.
  t.fallback = {0, 400, nullptr, nullptr};
  result r = list(t.io(), k_list_settings.c_str(), "");
  EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL);
  EXPECT_EQ(r.out, err("Items request failed"));
}

TEST(JellyfinList, BodiesWithoutAnItemsArray) {
  // The top level must be an object with an "Items" array, spelled with that case. The last bodies
  // have a good start and break later, through trailing text, a stray comma, a missing value or a
  // missing comma between items. They are refused whole, and the items already read are not
  // returned.
  for (const char *body :
       {"", "not json", "[]", "[{\"Items\":[]}]", "{}", "\"Items\"", "1", "null", "true",
        "{\"items\":[]}", "{\"Items\":{}}", "{\"Items\":\"[]\"}", "{\"Items\":null}",
        "{\"Items\":[]} trailing", "{\"Items\":[],}",
        "{\"Items\":[{\"Name\":\"A\",\"Id\":\"1\"}],\"TotalRecordCount\":}",
        "{\"Items\":[{\"Name\":\"A\",\"Id\":\"1\"} {\"Name\":\"B\",\"Id\":\"2\"}]}"}) {
    test_transport t;
    t.fallback = {0, 200, body, nullptr};
    result r = list(t.io(), k_list_settings.c_str(), "");
    EXPECT_EQ(r.rc, KELVOR_E_PROTOCOL) << body;
    EXPECT_EQ(r.out, err("Items is not an array")) << body;
    EXPECT_TRUE(t.balanced());
  }
  // Only the first "Items" member counts.
  test_transport t;
  t.fallback = {0, 200, "{\"Items\":1,\"Items\":[]}", nullptr};
  EXPECT_EQ(list(t.io(), k_list_settings.c_str(), "").rc, KELVOR_E_PROTOCOL);
}

// The body is judged whole before the answer's size counts: a body that
// breaks after items that no longer fit is refused, one that is sound gives
// E_BUFFER and the empty text; the answer fits with exactly its NUL's room.
TEST(JellyfinList, BodyIsJudgedWholeBeforeTheAnswerSize) {
  const std::string items = "{\"Name\":\"A\",\"Id\":\"1\"},{\"Name\":\"B\",\"Id\":\"2\"}";
  const std::string answer =
      "[{\"name\":\"A\",\"path\":\"/1\",\"folder\":false,\"size\":-1,\"title\":\"A\",\"id\":\"1\"},"
      "{\"name\":\"B\",\"path\":\"/2\",\"folder\":false,\"size\":-1,\"title\":\"B\",\"id\":\"2\"}]";
  const int32_t fits = static_cast<int32_t>(answer.size()) + 1;
  struct {
    std::string body;
    // The error text is 33 bytes long, so it fits a capacity of 40 but not one of 8. In the latter
    // case the text is empty while the code stays E_PROTOCOL. The answer itself is longer than 40
    // bytes, so the third row runs out of room on a sound body and gives E_BUFFER.
    int32_t cap;
    int32_t rc;
    std::string out;
  } table[] = {
      {"{\"Items\":[" + items + "],\"x\":[}", 40, KELVOR_E_PROTOCOL, err("Items is not an array")},
      {"{\"Items\":[" + items + "],\"x\":[}", 8, KELVOR_E_PROTOCOL, ""},
      {"{\"Items\":[" + items + "]}", 40, KELVOR_E_BUFFER, ""},
      {"{\"Items\":[" + items + "]}", fits - 1, KELVOR_E_BUFFER, ""},
      {"{\"Items\":[" + items + "]}", fits, KELVOR_OK, answer},
  };
  for (auto &row : table) {
    test_transport t;
    t.fallback = {0, 200, row.body.c_str(), nullptr};
    result r = list(t.io(), k_list_settings.c_str(), "", row.cap);
    EXPECT_EQ(r.rc, row.rc) << row.body << " cap " << row.cap;
    EXPECT_EQ(r.out, row.out) << row.body << " cap " << row.cap;
    EXPECT_TRUE(t.balanced());
  }
}

TEST(JellyfinList, RequestFailures) {
  struct {
    // The 404 reply and the one with a transport code of -1 both carry a valid Items body, which
    // must be ignored. Transport texts such as "denied" and "timeout" do not appear in the answer.
    reply r;
    int32_t code;
    const char *msg;
  } table[] = {
      {{0, 404, "{\"Items\":[]}", nullptr}, KELVOR_E_NOTFOUND, "folder not found"},
      {{0, 503, nullptr, nullptr}, KELVOR_E_NETWORK, "Items request failed"},
      {{0, 401, nullptr, "denied"}, KELVOR_E_AUTH, "Items request failed"},
      {{0, 403, "x", nullptr}, KELVOR_E_AUTH, "Items request failed"},
      {{0, 429, nullptr, nullptr}, KELVOR_E_RATELIMIT, "Items request failed"},
      {{0, 301, nullptr, nullptr}, KELVOR_E_PROTOCOL, "Items request failed"},
      {{-1, 200, "{\"Items\":[]}", "timeout"}, KELVOR_E_NETWORK, "Items request failed"},
      {{-1, 0, nullptr, nullptr}, KELVOR_E_NETWORK, "Items request failed"},
  };
  for (auto &row : table) {
    test_transport t;
    t.fallback = row.r;
    // A folder below the root is used so that a 404 is final. At the root it would set off the
    // second request, to the media folders.
    result r = list(t.io(), k_list_settings.c_str(), "f1");
    EXPECT_EQ(r.rc, row.code) << row.r.status;
    EXPECT_EQ(r.out, err(row.msg)) << row.r.status;
    EXPECT_TRUE(t.balanced());
  }
  // A null transport ends like a failed request, once the settings have passed.
  result r = list(nullptr, k_list_settings.c_str(), "");
  EXPECT_EQ(r.rc, KELVOR_E_NETWORK);
  EXPECT_EQ(r.out, err("Items request failed"));
}

TEST(JellyfinList, SettingsProblems) {
  // One transport serves both loops, so the check at the end proves that none of these calls sent
  // a request.
  test_transport t;
  // FullUrl is the member that a successful validate returns, which is why the message sends the
  // caller back to that step.
  for (auto &s : {json_object({{"APIKey", "k"}}), json_object({{"FullUrl", ""}}),
                  json_object({{"FullUrl", nullptr}})}) {
    result r = list(t.io(), s.c_str(), "");
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
    EXPECT_EQ(r.out, err("FullUrl is empty: validate first"));
  }
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // compile in this loop.
  for (const char *s : {static_cast<const char *>(nullptr), "", "[1]"}) {
    result r = list(t.io(), s, "");
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
    EXPECT_EQ(r.out, err("settings are not a JSON object"));
  }
  EXPECT_TRUE(t.urls.empty());
}

TEST(JellyfinList, AnswerNeedsRoomForItsNul) {
  test_transport t;
  t.fallback = {0, 200, "{\"Items\":[{\"Name\":\"A\",\"Id\":\"1\"}]}", nullptr};
  const std::string answer =
      "[{\"name\":\"A\",\"path\":\"/"
      "1\",\"folder\":false,\"size\":-1,\"title\":\"A\",\"id\":\"1\"}]";
  const int32_t fit = static_cast<int32_t>(answer.size()) + 1;
  EXPECT_EQ(list(t.io(), k_list_settings.c_str(), "", fit).out, answer);
  result r = list(t.io(), k_list_settings.c_str(), "", fit - 1);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(t.balanced());
}

// Walks the call through every allocation failing in turn: each attempt ends
// in a defined failure with nothing leaked and every transport text released,
// and a failed encoding reports "out of memory".
TEST(JellyfinList, RunningOutOfMemoryAtEachStep) {
  // Collects each distinct failure as its code, a space and its text, so that the checks after the
  // loop can ask for particular outcomes without knowing which allocation causes them.
  std::set<std::string> seen;
  // The loop has no upper bound of its own. It ends with the first n that the call never reaches,
  // which means that each earlier allocation has had its turn.
  for (long n = 0;; ++n) {
    test_transport t;
    t.fallback = {0, 200, "{\"Items\":[{\"Name\":\"A\",\"Id\":\"1\"}]}", "note"};
    result r;
    // Declared outside the block because nth is gone once the block closes; the inner scope limits
    // the injected failure to the call under test.
    bool fired;
    {
      test::fail_nth_alloc nth(n);
      r = list(t.io(), k_list_settings.c_str(), "f 1", 256);
      fired = nth.fired();
    }
    EXPECT_TRUE(t.balanced()) << n;
    // A call may succeed even though an allocation failed on the way. Its answer must then still
    // begin as a proper listing.
    if (r.rc == KELVOR_OK) {
      EXPECT_EQ(r.out.substr(0, 10), "[{\"name\":\"") << n;
    }
    if (!fired) break;
    // Stops the test if the number of allocations never settles, instead of letting it run
    // forever.
    ASSERT_LT(n, 1000);
    if (r.rc != KELVOR_OK) seen.insert(std::to_string(r.rc) + " " + r.out);
  }
  EXPECT_TRUE(seen.count("-8 " + err("out of memory"))) << seen.size();
  EXPECT_TRUE(seen.count("-4 " + err("Items request failed")));
  // The entry ends in a space because this failure comes with an empty text.
  EXPECT_TRUE(seen.count("-9 "));
}

// ---- stream_url ---------------------------------------------------------

TEST(JellyfinStream, UrlAndAuthorizationHeaderWithoutARequest) {
  struct {
    // The key goes into an Authorization header here, not into the URL as in list, and it is not
    // percent-encoded; it is only escaped as part of the JSON answer. A key of one space still
    // counts as a key. The id is encoded as a single path segment, so "a/b" becomes a%2Fb, and it
    // is read from id, not from path. Of two id members the first is used.
    std::string settings;
    const char *entry;
    const char *out;
  } table[] = {
      // No key, or an empty one: no Authorization header at all.
      {json_object({{"FullUrl", k_base}}), "{\"id\":\"ab12\"}",
       "{\"url\":\"http://10.0.0.5:8096/Videos/ab12/stream?static=true\",\"headers\":{}}"},
      {json_object({{"FullUrl", k_base}, {"APIKey", ""}}), "{\"id\":\"ab12\"}",
       "{\"url\":\"http://10.0.0.5:8096/Videos/ab12/stream?static=true\",\"headers\":{}}"},
      {"{\"FullUrl\":\"http://10.0.0.5:8096\",\"APIKey\":null}", "{\"id\":\"ab12\"}",
       "{\"url\":\"http://10.0.0.5:8096/Videos/ab12/stream?static=true\",\"headers\":{}}"},
      {json_object({{"FullUrl", k_base}, {"APIKey", " "}}), "{\"id\":\"ab12\"}",
       "{\"url\":\"http://10.0.0.5:8096/Videos/ab12/stream?static=true\",\"headers\":{"
       "\"Authorization\":\"MediaBrowser Token=\\\" \\\"\"}}"},
      {json_object({{"FullUrl", k_base}, {"APIKey", "k+y/\"z"}}),
       "{\"name\":\"A\",\"path\":\"/a/b\",\"folder\":false,\"size\":-1,\"id\":\"a/b\"}",
       "{\"url\":\"http://10.0.0.5:8096/Videos/a%2Fb/stream?static=true\",\"headers\":{"
       "\"Authorization\":\"MediaBrowser Token=\\\"k+y/\\\"z\\\"\"}}"},
      {json_object({{"FullUrl", "http://a\"b"}, {"APIKey", "k"}}), "{\"id\":\"x y\",\"id\":\"\"}",
       "{\"url\":\"http://a\\\"b/Videos/x%20y/stream?static=true\",\"headers\":{"
       "\"Authorization\":\"MediaBrowser Token=\\\"k\\\"\"}}"},
  };
  for (auto &row : table) {
    test_transport t;
    result r = stream(t.io(), row.settings.c_str(), row.entry);
    EXPECT_EQ(r.rc, KELVOR_OK) << row.entry;
    EXPECT_EQ(r.out, row.out);
    EXPECT_TRUE(t.urls.empty());
    // The answer must be the same without a transport, since the URL is built from the settings
    // and the entry alone.
    EXPECT_EQ(stream(nullptr, row.settings.c_str(), row.entry).out, row.out);
  }
}

TEST(JellyfinStream, EntriesWithoutAnId) {
  const std::string settings = json_object({{"FullUrl", k_base}, {"APIKey", "k"}});
  // The id must be a non-empty text under the lower-case name "id". An empty first id is not
  // rescued by a second one, and a text that starts with a NUL counts as empty. An entry that is
  // null, is no JSON object or has trailing text gets the same answer.
  for (const char *entry :
       {static_cast<const char *>(nullptr), "", "abc", "[]", "{}", "[{\"id\":\"x\"}]",
        "{\"id\":\"\"}", "{\"Id\":\"x\"}", "{\"id\":5}", "{\"id\":null}", "{\"id\":\"\\u0000a\"}",
        "{\"id\":\"\",\"id\":\"x\"}", "{\"id\":\"x\"} trailing"}) {
    result r = stream(nullptr, settings.c_str(), entry);
    EXPECT_EQ(r.rc, KELVOR_E_NOTFOUND) << (entry ? entry : "(null)");
    EXPECT_EQ(r.out, err("entry has no id"));
  }
}

// A folder item of a list answer is refused before its id is read: a
// folder has no stream. Only a JSON true marks a folder.
TEST(JellyfinStream, FolderEntries) {
  const std::string settings = json_object({{"FullUrl", k_base}, {"APIKey", "k"}});
  const struct {
    // The entry with only "folder":true has no id, yet gives E_CONFIG instead of the E_NOTFOUND of
    // a missing id. That pins the order of the two checks.
    const char *entry;
    int32_t rc;
  } table[] = {
      {"{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"id\":\"f1\"}",
       KELVOR_E_CONFIG},
      {"{\"folder\":true}", KELVOR_E_CONFIG},
      {"{\"folder\":false,\"id\":\"f1\"}", KELVOR_OK},
      {"{\"folder\":\"true\",\"id\":\"f1\"}", KELVOR_OK},
      {"{\"folder\":1,\"id\":\"f1\"}", KELVOR_OK},
  };
  for (const auto &row : table) {
    test_transport t;
    result r = stream(t.io(), settings.c_str(), row.entry);
    EXPECT_EQ(r.rc, row.rc) << row.entry;
    if (row.rc != KELVOR_OK) {
      EXPECT_EQ(r.out, err("entry is a folder, not a file"));
    }
    EXPECT_TRUE(t.urls.empty());
  }
}

TEST(JellyfinStream, SettingsProblems) {
  // The entry is sound in these calls, so the error can only come from the settings. The message
  // is shorter than the one list gives for the same problem.
  for (auto &s : {json_object({{"APIKey", "k"}}), json_object({{"FullUrl", ""}})}) {
    result r = stream(nullptr, s.c_str(), "{\"id\":\"x\"}");
    EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
    EXPECT_EQ(r.out, err("FullUrl is empty"));
  }
  // An object cut off after its colon is a parse error, reported differently from a FullUrl that
  // is absent or empty.
  result r = stream(nullptr, "{\"FullUrl\":", "{\"id\":\"x\"}");
  EXPECT_EQ(r.rc, KELVOR_E_CONFIG);
  EXPECT_EQ(r.out, err("settings are not a JSON object"));
}

TEST(JellyfinStream, AnswerNeedsRoomForItsNul) {
  // Without a key the headers object is empty, which keeps the expected text short. It is still
  // written, as {}, and counts toward the room needed.
  const std::string settings = json_object({{"FullUrl", "http://h"}});
  const std::string answer = "{\"url\":\"http://h/Videos/i/stream?static=true\",\"headers\":{}}";
  const int32_t fit = static_cast<int32_t>(answer.size()) + 1;
  EXPECT_EQ(stream(nullptr, settings.c_str(), "{\"id\":\"i\"}", fit).out, answer);
  result r = stream(nullptr, settings.c_str(), "{\"id\":\"i\"}", fit - 1);
  EXPECT_EQ(r.rc, KELVOR_E_BUFFER);
  EXPECT_EQ(r.out, "");
}

// A stream url with an empty id segment would play the wrong thing; a failed
// encoding must be reported instead.
TEST(JellyfinStream, RunningOutOfMemoryNeverGivesAnEmptyIdSegment) {
  const std::string settings = json_object({{"FullUrl", k_base}});
  std::set<std::string> seen;
  for (long n = 0;; ++n) {
    result r;
    bool fired;
    {
      test::fail_nth_alloc nth(n);
      // The space in the id forces an encoding that changes the text, so a success can be
      // recognised by ab%2012 in the URL.
      r = stream(nullptr, settings.c_str(), "{\"id\":\"ab 12\"}");
      fired = nth.fired();
    }
    if (r.rc == KELVOR_OK) {
      EXPECT_NE(r.out.find("/Videos/ab%2012/stream"), std::string::npos) << n;
    }
    // An allocation that was never reached means this run was undisturbed, so all steps have been
    // tried.
    if (!fired) break;
    ASSERT_LT(n, 1000);
    if (r.rc != KELVOR_OK) seen.insert(std::to_string(r.rc) + " " + r.out);
  }
  EXPECT_TRUE(seen.count("-8 " + err("out of memory")));
  // Checks the recorded failures too: an error code must not come with a text that holds a URL
  // lacking its id.
  for (const auto &s : seen) EXPECT_EQ(s.find("/Videos//"), std::string::npos) << s;
}

}  // namespace
