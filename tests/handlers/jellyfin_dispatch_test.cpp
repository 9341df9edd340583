// The Jellyfin record driven through dispatch, with the fixture transport
// answering from route tables shaped like a real server's answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kelvor.h"

namespace {

// Calls the C interface for validate, list, stream and download with JSON settings and compares
// the status code, result JSON, error text and number of requests sent. The library and its fake
// transport keep process-wide state, so the test class resets both around each test and installs
// the fake transport. A test that needs an answer loads a route table first, then makes the call,
// then reads the result or last error. Request counts are part of the contract here: they show
// which calls are refused, or completed, without touching the network.
constexpr const char *k_base = "http://10.0.0.5:8096";
// Settings in the form they have after validation: FullUrl is already present, so list and stream
// can be called without validating first. Its host and port must stay equal to k_base, which the
// stream test uses to build its expected URL.
constexpr const char *k_settings =
    "{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\",\"APIKey\":\"s3cr3t-key\"}";

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string and no error here.
std::string fixture(const char *name) {
  std::ifstream in(std::string(KELVOR_TEST_DATA) + "/jellyfin/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class JellyfinDispatch : public ::testing::Test {
 protected:
  // The resets come first so that registration and the transport start from a clean state. If
  // registration fails, the fatal assertion keeps the test body from running, but TearDown still
  // runs.
  void SetUp() override {
    kelvor_reset();
    kelvor_fake_io_reset();
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
    kelvor_set_io(kelvor_fake_io());
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }
  // ASSERT_EQ needs a function returning void, and on failure it leaves this helper only, not the
  // test that called it.
  void load(const char *file) { ASSERT_EQ(kelvor_fake_io_load(fixture(file).c_str()), KELVOR_OK); }
  void load_text(const char *routes) { ASSERT_EQ(kelvor_fake_io_load(routes), KELVOR_OK); }
  // Builds a copy from pointer and length, so a saved result can still be compared after later
  // calls.
  static std::string result() { return std::string(kelvor_result(), kelvor_result_len()); }
};

TEST_F(JellyfinDispatch, ValidateCompletesTheSettings) {
  load("server.json");
  // Fixing the seed makes the generated ID repeatable, which lets the whole result be compared as
  // one string below.
  kelvor_set_id_seed(0);
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"http://10.0.0.5/web\","
                            "\"UseHttps\":false,\"ServerPort\":null,\"APIKey\":\"s3cr3t-key\"}"),
            KELVOR_OK)
      << kelvor_last_error();
  // The typed members keep their order and FullUrl and ID are appended. The boolean UseHttps comes
  // back as the string "false", while the null ServerPort stays null.
  EXPECT_EQ(result(),
            "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"http://10.0.0.5/web\",\"UseHttps\":"
            "\"false\",\"ServerPort\":null,\"APIKey\":\"s3cr3t-key\",\"FullUrl\":\"http://"
            "10.0.0.5:8096\",\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}");
  // The typed http:// is read as port 80 first; the server answers on 8096,
  // the address the client built before reading typed ports.
  EXPECT_EQ(kelvor_fake_io_calls(), 2);
  EXPECT_STREQ(kelvor_fake_io_last_url(), "http://10.0.0.5:8096/System/Info/Public");
}

TEST_F(JellyfinDispatch, ValidateFailures) {
  const std::string settings = "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\"}";
  load("odd_server.json");
  EXPECT_EQ(kelvor_validate(settings.c_str()), KELVOR_E_PROTOCOL);
  EXPECT_STREQ(kelvor_last_error(),
               "JELLYFIN.validate: protocol: no Version in /System/Info/Public");
  EXPECT_EQ(kelvor_result_len(), 0);

  // The route has both a failure and code 200. The failure wins: the outcome is a network error,
  // not a successful answer.
  load_text("{\"*\":{\"fail\":\"connection refused\",\"code\":200}}");
  EXPECT_EQ(kelvor_validate(settings.c_str()), KELVOR_E_NETWORK);
  EXPECT_STREQ(kelvor_last_error(),
               "JELLYFIN.validate: network: server did not answer /System/Info/Public");

  load_text("{\"*\":{\"code\":401}}");
  EXPECT_EQ(kelvor_validate(settings.c_str()), KELVOR_E_AUTH);
  EXPECT_STREQ(kelvor_last_error(),
               "JELLYFIN.validate: auth: server did not answer /System/Info/Public");

  // Nothing is left after the scheme, so there is no host and the call is refused before any
  // probe.
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"https://\"}"),
            KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.validate: config: ServerUrl is empty");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);
}

TEST_F(JellyfinDispatch, ListRootAndFolder) {
  load("server.json");
  ASSERT_EQ(kelvor_list(k_settings, nullptr), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(),
            "[{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":"
            "\"Movies\",\"id\":\"f1\",\"kind\":\"library\",\"image\":"
            "\"http://10.0.0.5:8096/Items/f1/Images/Primary?tag=b7a4\"},{\"name\":\"Shows & "
            "Series\",\"path\":\"/f2\",\"folder\":true,\"size\":-1,\"title\":\"Shows & Series\","
            "\"id\":\"f2\",\"kind\":\"library\"}]");
  // A null path lists the root, which is asked from UserViews; a folder goes to Items with its
  // ParentId instead.
  EXPECT_STREQ(kelvor_fake_io_last_url(), "http://10.0.0.5:8096/UserViews?ApiKey=s3cr3t-key");

  // A folder is listed by its path, or by its path without the leading "/";
  // a title with a '/' stays visible, its name written with U+2215.
  ASSERT_EQ(kelvor_list(k_settings, "/f1"), KELVOR_OK) << kelvor_last_error();
  const std::string f1 = result();
  ASSERT_EQ(kelvor_list(k_settings, "f1"), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(), f1);
  // The literal is split after \x95 because a hex escape takes in all hex digits that follow, and
  // the D and C of "DC" would be read as part of it.
  EXPECT_EQ(result(),
            "[{\"name\":\"Big Buck Bunny\",\"path\":\"/m1\",\"folder\":false,\"size\":-1,\"title\":"
            "\"Big Buck Bunny\",\"year\":2008,\"id\":\"m1\",\"duration\":596,\"kind\":\"movie\","
            "\"image\":\"http://10.0.0.5:8096/Items/m1/Images/Primary?tag=c3d2\"},{\"name\":"
            "\"AC\xE2\x88\x95"
            "DC Live\","
            "\"path\":\"/m2\",\"folder\":false,\"size\":-1,\"title\":\"AC/DC Live\",\"year\":1992,"
            "\"id\":\"m2\",\"duration\":6600,\"kind\":\"movie\"},{\"name\":\"Sintel \\\"Director's "
            "Cut\\\"\",\"path\":\"/m 3\",\"folder\":false,\"size\":734003200,\"title\":\"Sintel "
            "\\\"Director's Cut\\\"\",\"id\":\"m 3\",\"duration\":888,\"kind\":\"movie\"},"
            "{\"name\":\"Blender Shorts\",\"path\":\"/b4\","
            "\"folder\":true,\"size\":-1,\"title\":\"Blender Shorts\",\"id\":\"b4\","
            "\"kind\":\"collection\"}]");

  ASSERT_EQ(kelvor_list(k_settings, "m 3"), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(), "[]");
  // The id holds a space, which must reach the server as %20 in ParentId, though the listed path
  // keeps it unescaped.
  EXPECT_STREQ(kelvor_fake_io_last_url(),
               "http://10.0.0.5:8096/Items?ParentId=m%203&Fields=MediaSources&ApiKey=s3cr3t-key");
  EXPECT_EQ(kelvor_fake_io_calls(), 4);
}

TEST_F(JellyfinDispatch, ListFailures) {
  load("server.json");
  EXPECT_EQ(kelvor_list(k_settings, "gone"), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.list: not found: folder not found");
  EXPECT_EQ(kelvor_result_len(), 0);

  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"JELLYFIN\"}", ""), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.list: config: FullUrl is empty: validate first");

  load("odd_server.json");
  EXPECT_EQ(kelvor_list(k_settings, ""), KELVOR_E_PROTOCOL);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.list: protocol: Items is not an array");

  // Maps transport outcomes to error codes: 401 is auth, 429 is rate limited, and both a 503 and a
  // failed connection are network. The last row sets only a body, so its error comes from reading
  // the answer and not from the status.
  struct {
    const char *routes;
    int32_t code;
    const char *msg;
  } table[] = {
      {"{\"*\":{\"code\":401,\"body\":\"\"}}", KELVOR_E_AUTH,
       "JELLYFIN.list: auth: Items request failed"},
      {"{\"*\":{\"code\":429}}", KELVOR_E_RATELIMIT,
       "JELLYFIN.list: rate limited: Items request failed"},
      {"{\"*\":{\"code\":503}}", KELVOR_E_NETWORK, "JELLYFIN.list: network: Items request failed"},
      {"{\"*\":{\"fail\":\"timeout\"}}", KELVOR_E_NETWORK,
       "JELLYFIN.list: network: Items request failed"},
      {"{\"*\":{\"body\":\"<html>\"}}", KELVOR_E_PROTOCOL,
       "JELLYFIN.list: protocol: Items is not an array"},
  };
  for (auto &row : table) {
    // Each row's "*" route has to take the place of the previous one, or the later rows would see
    // an earlier answer.
    load_text(row.routes);
    EXPECT_EQ(kelvor_list(k_settings, ""), row.code) << row.routes;
    EXPECT_STREQ(kelvor_last_error(), row.msg);
  }
}

// The URL is built from FullUrl and the entry's id alone, with "m 3" escaped to "m%203". The key
// travels in the Authorization header here, whereas list puts it in the query.
TEST_F(JellyfinDispatch, StreamMakesNoRequest) {
  const char *entry =
      "{\"name\":\"Sintel\",\"path\":\"/m 3\",\"folder\":false,\"size\":734003200,\"id\":\"m 3\"}";
  const std::string answer = std::string("{\"url\":\"") + k_base +
                             "/Videos/m%203/stream?static=true\",\"headers\":{\"Authorization\":"
                             "\"MediaBrowser Token=\\\"s3cr3t-key\\\"\"}}";
  ASSERT_EQ(kelvor_stream_url(k_settings, entry), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(), answer);
  // Repeating the call with no transport set shows that stream does not depend on one.
  kelvor_set_io(nullptr);
  ASSERT_EQ(kelvor_stream_url(k_settings, entry), KELVOR_OK);
  EXPECT_EQ(result(), answer);
  EXPECT_EQ(kelvor_fake_io_calls(), 0);

  // Member names are case-sensitive: "Id" does not count as "id".
  EXPECT_EQ(kelvor_stream_url(k_settings, "{\"Id\":\"m1\"}"), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.stream_url: not found: entry has no id");
  EXPECT_EQ(kelvor_stream_url("{\"RuntimeType\":\"JELLYFIN\"}", "{\"id\":\"m1\"}"),
            KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.stream_url: config: FullUrl is empty");
}

// A folder item of a list answer, handed back as it came, is refused: its
// stream would be no video.
TEST_F(JellyfinDispatch, AFolderItemDoesNotStream) {
  load("server.json");
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  const std::string folder =
      "{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":\"Movies\","
      "\"id\":\"f1\",\"kind\":\"library\",\"image\":\"http://10.0.0.5:8096/Items/f1/Images/"
      "Primary?tag=b7a4\"}";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // ties the hand-written entry to what list really returns; if the list format changes, this
  // fails before the refusal is checked.
  ASSERT_EQ(result().rfind("[" + folder + ",", 0), 0u) << result();
  // The entry has a usable id, "f1", so the refusal comes from its folder flag.
  EXPECT_EQ(kelvor_stream_url(k_settings, folder.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.stream_url: config: entry is a folder, not a file");
  EXPECT_EQ(kelvor_result_len(), 0);
  // The one request is the list call; the refused stream adds none.
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
}

TEST_F(JellyfinDispatch, NoDownload) {
  // The error starts with "download:" and not "JELLYFIN.", unlike failures reported from the
  // handler's own operations.
  EXPECT_EQ(kelvor_download(k_settings, "{\"link\":\"x\"}"), KELVOR_E_NOTSUPPORTED);
  EXPECT_STREQ(kelvor_last_error(),
               "download: no handler for RuntimeType 'JELLYFIN' supports download");
}

// Removing the transport gives list the same code and message as a refused connection, so callers
// need no separate case for it. The fake transport's count stays at zero because nothing reaches
// it.
TEST_F(JellyfinDispatch, WithoutTransportRequestsFailAsNetwork) {
  kelvor_set_io(nullptr);
  EXPECT_EQ(kelvor_list(k_settings, ""), KELVOR_E_NETWORK);
  EXPECT_STREQ(kelvor_last_error(), "JELLYFIN.list: network: Items request failed");
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"h\"}"),
            KELVOR_E_NETWORK);
  EXPECT_EQ(kelvor_fake_io_calls(), 0);
}

}  // namespace
