// The AllDebrid record driven through dispatch, with the fixture transport
// answering from route tables shaped like the service's answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kelvor.h"

namespace {

// The key holds "+" and "/" on purpose: k_query has its encoded form for URLs, while validate must
// return it as written here.
constexpr const char *k_settings = "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k+y/1\"}";
constexpr const char *k_api = "https://api.alldebrid.com/v4/";
constexpr const char *k_query = "?agent=tundralux&apikey=k%2By%2F1";
// KeepInstantOnly makes a download that is not ready delete its magnet; the pending test also runs
// without it.
constexpr const char *k_magnet = "{\"Link\":\"magnet:?xt=urn:btih:abc\",\"KeepInstantOnly\":true}";

// A file that cannot be opened gives an empty string and no error, which is why load checks for
// one.
std::string fixture(const char *name) {
  std::ifstream in(std::string(KELVOR_TEST_DATA) + "/alldebrid/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// This builds v4 URLs only; the status request sits under v4.1 and is spelled out where it is
// checked.
std::string api(const std::string &path, const std::string &more = "") {
  return k_api + path + k_query + more;
}

// The registry, the transport and the fake's call count are shared by the whole process, so each
// test resets them before and after. The handler is registered and the fake transport set after
// the reset, which would otherwise undo them. A test then loads its routes before its first
// request.
class AllDebridDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    kelvor_fake_io_reset();
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), KELVOR_OK);
    kelvor_set_io(kelvor_fake_io());
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }
  // A failed ASSERT here leaves only this helper: the test is marked as failed, but its body still
  // goes on.
  void load(const char *file) {
    std::string routes = fixture(file);
    ASSERT_FALSE(routes.empty()) << file;
    ASSERT_EQ(kelvor_fake_io_load(routes.c_str()), KELVOR_OK) << kelvor_last_error();
  }
  static std::string result() { return std::string(kelvor_result(), kelvor_result_len()); }
};

TEST_F(AllDebridDispatch, ValidateAddsOnlyTheIdentifier) {
  load("account.json");
  // The fixed seed makes the generated ID predictable, so the whole answer can be compared as
  // text.
  kelvor_set_id_seed(0);
  ASSERT_EQ(kelvor_validate(k_settings), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(),
            "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k+y/1\","
            "\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}");
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()), api("user"));
}

// Each operation names its own failed request in the message, and a failed call leaves an empty
// result. The three refused calls cost one request each; the null key is refused before the
// transport, so the count stays at three.
TEST_F(AllDebridDispatch, RefusedKeyAndMissingKey) {
  load("refused.json");
  EXPECT_EQ(kelvor_validate(k_settings), KELVOR_E_AUTH);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.validate: auth: user request failed");
  EXPECT_EQ(kelvor_list(k_settings, ""), KELVOR_E_AUTH);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.list: auth: magnet/status failed");
  EXPECT_EQ(kelvor_result_len(), 0);
  EXPECT_EQ(kelvor_list(k_settings, "m42"), KELVOR_E_AUTH);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.list: auth: magnet/files failed");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);

  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":null}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.validate: config: APIKey is empty");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);

  // Without a transport the same settings give a network error and not an auth error, so a user is
  // not told that the key is bad.
  kelvor_set_io(nullptr);
  EXPECT_EQ(kelvor_validate(k_settings), KELVOR_E_NETWORK);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.validate: network: user request failed");
}

TEST_F(AllDebridDispatch, EveryRootFolderListsAndItsFilesStream) {
  load("account.json");
  ASSERT_EQ(kelvor_list(k_settings, nullptr), KELVOR_OK) << kelvor_last_error();
  // A folder's size is not the sum of its files: m42 shows 700 while its files come to 300 + 2 + 1
  // = 303. A size of -1 does not keep m43 from being listed.
  EXPECT_EQ(
      result(),
      "[{\"name\":\"Big.Buck.Bunny\",\"path\":\"/m42\",\"folder\":true,\"size\":700,"
      "\"title\":\"Big.Buck.Bunny\"},"
      "{\"name\":\"Sintel\",\"path\":\"/m43\",\"folder\":true,\"size\":-1,\"title\":\"Sintel\"}]");
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()),
            "https://api.alldebrid.com/v4.1/magnet/status" + std::string(k_query));

  // A folder item's path, with or without its "/", is the argument that
  // lists it; files carry their path inside the magnet as the title.
  ASSERT_EQ(kelvor_list(k_settings, "/m42"), KELVOR_OK) << kelvor_last_error();
  const std::string m42 = result();
  ASSERT_EQ(kelvor_list(k_settings, "m42"), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(), m42);
  // The number after "/m42/" counts files across subfolders, so the subtitles two levels down
  // continue the sequence with 2. The name is the last part of the title.
  EXPECT_EQ(
      result(),
      "[{\"name\":\"bbb.mkv\",\"path\":\"/m42/0\",\"folder\":false,\"size\":300,"
      "\"locator\":\"https://uptobox.example/bbb1\",\"title\":\"bbb.mkv\"},"
      "{\"name\":\"bbb.en.srt\",\"path\":\"/m42/1\",\"folder\":false,\"size\":2,"
      "\"locator\":\"https://uptobox.example/bbb2\",\"title\":\"Subs/bbb.en.srt\"},"
      "{\"name\":\"bbb.forced.srt\",\"path\":\"/m42/2\",\"folder\":false,\"size\":1,"
      "\"locator\":\"https://uptobox.example/bbb3\",\"title\":\"Subs/Forced/bbb.forced.srt\"}]");
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()), api("magnet/files", "&id[]=42"));
  ASSERT_EQ(kelvor_list(k_settings, "m43"), KELVOR_OK);
  EXPECT_EQ(result(), "[]");

  // The list item itself is the stream entry.
  ASSERT_EQ(kelvor_stream_url(k_settings,
                              "{\"name\":\"bbb.mkv\",\"path\":\"/m42/0\",\"folder\":false,"
                              "\"size\":300,\"locator\":\"https://uptobox.example/bbb1\"}"),
            KELVOR_OK)
      << kelvor_last_error();
  // The link in the answer is the unlocked one, not the locator that was sent.
  EXPECT_EQ(result(), "{\"url\":\"https://cdn.example/dl/bbb.mkv\"}");
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()),
            api("link/unlock", "&link=https%3A%2F%2Fuptobox.example%2Fbbb1"));

  EXPECT_EQ(kelvor_stream_url(k_settings, "{\"locator\":\"https://uptobox.example/bbb2\"}"),
            KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.stream_url: not found: link/unlock failed");
  // Four listings and two unlocks: the second listing of m42 asks the service again.
  EXPECT_EQ(kelvor_fake_io_calls(), 6);
}

// A magnet of the root list is a folder: handed to stream_url it is
// refused before any request.
TEST_F(AllDebridDispatch, AFolderItemDoesNotStream) {
  load("account.json");
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  const std::string magnet =
      "{\"name\":\"Big.Buck.Bunny\",\"path\":\"/m42\",\"folder\":true,\"size\":700,"
      "\"title\":\"Big.Buck.Bunny\"}";
  // rfind with position 0 is a "starts with" test. It ties the literal to the real listing, so the
  // item refused below is one that a caller would truly hold.
  ASSERT_EQ(result().rfind("[" + magnet + ",", 0), 0u) << result();
  EXPECT_EQ(kelvor_stream_url(k_settings, magnet.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.stream_url: config: entry is a folder, not a file");
  // The one call is the listing; the folder is refused without a request.
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
}

TEST_F(AllDebridDispatch, FoldersThatDoNotExist) {
  load("account.json");
  // The service refuses an id the account does not hold in its element.
  EXPECT_EQ(kelvor_list(k_settings, "m9"), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.list: not found: no such folder");
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()), api("magnet/files", "&id[]=9"));
  // A file's path is no folder, and its form is enough to refuse it, so unlike m9 it costs no
  // request. The path alone does not stream either: an entry needs its locator.
  EXPECT_EQ(kelvor_list(k_settings, "/m42/0"), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.list: not found: no such folder");
  EXPECT_EQ(kelvor_stream_url(k_settings, "{\"path\":\"/m42/0\"}"), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.stream_url: not found: entry has no locator");
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
}

// The last of the three requests is the unlock and not a delete, so KeepInstantOnly leaves a ready
// magnet in place.
TEST_F(AllDebridDispatch, ReadyDownloadUnlocksTheLargestFile) {
  load("download_ready.json");
  ASSERT_EQ(kelvor_download(k_settings, k_magnet), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(result(),
            "{\"InstantURL\":\"https://cdn.example/dl/sintel.mkv\",\"InstantName\":\"sintel.mkv\","
            "\"InstantSize\":896,\"Payload\":{\"id\":77}}");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()),
            api("link/unlock", "&link=https%3A%2F%2Fuptobox.example%2Fs2"));
}

// Both runs return KELVOR_E_NOTFOUND, so only the message and the requests tell them apart. With
// KeepInstantOnly there are two requests, the second a delete; without it the upload is the only
// one, raising the count from 2 to 3.
TEST_F(AllDebridDispatch, PendingDownloadIsDeletedOrKept) {
  load("download_pending.json");
  EXPECT_EQ(kelvor_download(k_settings, k_magnet), KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(),
               "ALLDEBRID.download: not found: not instantly available (deleted, KeepInstantOnly)");
  EXPECT_EQ(kelvor_fake_io_calls(), 2);
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()), api("magnet/delete", "&id=78"));

  EXPECT_EQ(kelvor_download(k_settings, "{\"Link\":\"magnet:?xt=urn:btih:abc\"}"),
            KELVOR_E_NOTFOUND);
  EXPECT_STREQ(kelvor_last_error(),
               "ALLDEBRID.download: not found: not instantly available (kept)");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);
  EXPECT_EQ(std::string(kelvor_fake_io_last_url()),
            api("magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc"));
}

// The requests all run, and the refusal comes afterwards from the check on the handler's output.
// That is why the message has no kind such as "not found:" after the operation. The result must be
// empty, so no partial download reaches the caller.
TEST_F(AllDebridDispatch, AnEmptyUnlockedLinkIsRefusedByTheOutputCheck) {
  load("download_empty_link.json");
  EXPECT_EQ(kelvor_download(k_settings, "{\"Link\":\"https://uptobox.example/clip\"}"),
            KELVOR_E_PROTOCOL);
  EXPECT_STREQ(kelvor_last_error(), "ALLDEBRID.download: download output has no InstantURL");
  EXPECT_EQ(kelvor_result_len(), 0);
  EXPECT_EQ(kelvor_fake_io_calls(), 3);
}

TEST_F(AllDebridDispatch, ConformanceRunPassesOnTheFixtures) {
  load("conformance.json");
  // The handler and transport are passed in directly, and the settings carry no RuntimeType. The
  // return value counts the failures, while the report is read as the result.
  const int32_t failures = kelvor_conformance(
      kelvor_fake_handler(1), kelvor_fake_io(), "{\"APIKey\":\"adk-7f3e9b21c4\"}",
      "{\"locator\":\"https://hoster.test/f/1\"}", "{\"Link\":\"magnet:?xt=urn:btih:abc\"}");
  const std::string report = result();
  EXPECT_EQ(failures, 0) << report;
  EXPECT_EQ(report.find("FAIL "), std::string::npos) << report;
  EXPECT_NE(report.find("PASS C10  download output has a non-empty InstantURL\n"),
            std::string::npos)
      << report;
  // 17 is the length of the summary line with its newline, so this checks that the report ends
  // with it.
  EXPECT_EQ(report.substr(report.size() - 17), "PASS: 0 failures\n");
}

}  // namespace
