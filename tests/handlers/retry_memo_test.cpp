// The retry memo of dispatch's retries: a record called again with a larger
// buffer is answered from the bodies its previous attempt received, per
// transport record and URL, in order; failed requests, other transports,
// other records, other calls and direct handler calls all send again.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alldebrid_harness.h"
#include "base/alloc.h"
#include "base/retry_memo.h"
#include "handlers/jellyfin.h"
#include "handlers/toolkit.h"
#include "kelvor.h"
#include "reliability/routes.h"
#include "support/jellyfin_library.h"

namespace {

// A transport whose answers to a URL come in order (the last one repeats),
// counting the requests it was sent.
struct reply {
  int64_t status;
  const char *body;
};

class sequenced_transport {
 public:
  std::map<std::string, std::vector<reply>> routes;
  std::map<std::string, int> sent;

  sequenced_transport() : io_{this, &get, nullptr, &release} {}
  const kelvor_io *io() const { return &io_; }
  int total() const {
    int n = 0;
    for (const auto &[url, count] : sent) n += count;
    return n;
  }

 private:
  kelvor_io io_;

  static int32_t get(void *ctx, const char *url, char **body, int64_t *status, char **) {
    auto *self = static_cast<sequenced_transport *>(ctx);
    int n = self->sent[url]++;
    const std::vector<reply> &r = self->routes[url];
    if (r.empty()) {
      *status = 404;
      return 0;
    }
    const reply &a = r[std::min<size_t>(static_cast<size_t>(n), r.size() - 1)];
    *status = a.status;
    *body = strdup(a.body);
    return 0;
  }
  static void release(void *, void *p) { std::free(p); }
};

// What the scripted record does on each call: its GETs in order (through
// the transport it was handed, or through `other` from the second attempt on
// when switch_transport is set), and whether the buffer is large enough.
struct script {
  std::vector<std::string> gets;
  int32_t fits_from = 262144;
  const kelvor_io *other = nullptr;
  bool switch_transport = false;
  int declines = 0;  // the first calls that answer E_NOTSUPPORTED
  std::vector<int32_t> caps;
  std::vector<std::string> seen;  // "code:body" per GET, in order
};
script s_script;

int32_t scripted_list(const kelvor_io *io, const char *, const char *, char *out, int32_t cap) {
  script &s = s_script;
  const bool later = !s.caps.empty();
  s.caps.push_back(cap);
  const kelvor_io *via = s.switch_transport && later ? s.other : io;
  for (const std::string &url : s.gets) {
    char *body = nullptr;
    int32_t rc = kelvor::io_get(via, url.c_str(), &body);
    s.seen.push_back(std::to_string(rc) + ":" + (body != nullptr ? body : ""));
    kelvor__free(body);
  }
  if (s.declines > 0) {
    --s.declines;
    return KELVOR_E_NOTSUPPORTED;
  }
  if (cap < s.fits_from) return KELVOR_E_BUFFER;
  std::memcpy(out, "[]", 3);
  return KELVOR_OK;
}

constexpr kelvor_handler k_scripted = {"MEMO",        KELVOR_CAP_LIST, nullptr,
                                       scripted_list, nullptr,         nullptr};
constexpr kelvor_handler k_scripted_too = {"MEMO",        KELVOR_CAP_LIST, nullptr,
                                           scripted_list, nullptr,         nullptr};
constexpr const char *k_settings = "{\"RuntimeType\":\"MEMO\"}";

class GetMemo : public ::testing::Test {
 protected:
  sequenced_transport t;
  void SetUp() override {
    kelvor_reset();
    s_script = script{};
    ASSERT_EQ(kelvor_register(&k_scripted), KELVOR_OK);
    kelvor_set_io(t.io());
  }
  void TearDown() override { kelvor_reset(); }
  // Three attempts: 64 KiB, 256 KiB and 1 MiB.
  static void three_attempts() { s_script.fits_from = 1048576; }
};

TEST_F(GetMemo, RetriesAreAnsweredInOrderFromTheFirstAttempt) {
  t.routes["http://h/u"] = {{200, "a"}, {200, "b"}};
  t.routes["http://h/v"] = {{204, "v"}};
  s_script.gets = {"http://h/u", "http://h/u", "http://h/v"};
  three_attempts();
  const long long live = kelvor__alloc_live();
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_STREQ(kelvor_result(), "[]");
  EXPECT_EQ(s_script.caps, (std::vector<int32_t>{65536, 262144, 1048576}));
  // Each attempt meets what the first one received, the n-th GET of a URL
  // its n-th answer; the transport was asked once per request of one attempt.
  const std::vector<std::string> once = {"0:a", "0:b", "0:v"};
  std::vector<std::string> thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(s_script.seen, thrice);
  EXPECT_EQ(t.sent["http://h/u"], 2);
  EXPECT_EQ(t.sent["http://h/v"], 1);
  // The memo is gone with the call (the result is the one block left).
  EXPECT_EQ(kelvor__alloc_live(), live + 1);
}

TEST_F(GetMemo, FailedRequestsAreSentAgain) {
  // A server error, then a success that the third attempt is served.
  t.routes["http://h/flaky"] = {{503, "busy"}, {200, "late"}};
  // A refusal whose body is never served either.
  t.routes["http://h/denied"] = {{403, "{\"error\":\"no\"}"}};
  s_script.gets = {"http://h/flaky", "http://h/denied"};
  three_attempts();
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(s_script.seen,
            (std::vector<std::string>{"-4:", "-1:", "0:late", "-1:", "0:late", "-1:"}));
  EXPECT_EQ(t.sent["http://h/flaky"], 2);
  EXPECT_EQ(t.sent["http://h/denied"], 3);
}

TEST_F(GetMemo, AnotherTransportIsAskedItself) {
  sequenced_transport other;
  t.routes["http://h/u"] = {{200, "from the installed one"}};
  other.routes["http://h/u"] = {{200, "from the other one"}};
  s_script.gets = {"http://h/u"};
  s_script.other = other.io();
  s_script.switch_transport = true;
  three_attempts();
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(s_script.seen,
            (std::vector<std::string>{"0:from the installed one", "0:from the other one",
                                      "0:from the other one"}));
  EXPECT_EQ(t.total(), 1);
  EXPECT_EQ(other.total(), 1);
}

TEST_F(GetMemo, NotAcrossRecordsCallsOrDirectCalls) {
  ASSERT_EQ(kelvor_register(&k_scripted_too), KELVOR_OK);
  t.routes["http://h/u"] = {{200, "a"}};
  s_script.gets = {"http://h/u"};
  s_script.fits_from = 0;
  // The first record declines after its GET; the second sends its own.
  s_script.declines = 1;
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(t.sent["http://h/u"], 2);
  // The next dispatch call sends again.
  ASSERT_EQ(kelvor_list(k_settings, ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(t.sent["http://h/u"], 3);
  // A handler called directly (as the conformance runner does) sends every
  // request, however often it is called.
  char out[64];
  for (int i = 0; i < 2; ++i) EXPECT_EQ(scripted_list(t.io(), k_settings, "", out, 64), KELVOR_OK);
  char *body = nullptr;
  ASSERT_EQ(kelvor::io_get(t.io(), "http://h/u", &body), KELVOR_OK);
  kelvor__free(body);
  EXPECT_EQ(t.sent["http://h/u"], 6);
}

TEST_F(GetMemo, AnswerTooLargeForEveryBufferSendsOnce) {
  t.routes["http://h/u"] = {{200, "a"}};
  s_script.gets = {"http://h/u"};
  s_script.fits_from = 1 << 30;
  const long long live = kelvor__alloc_live();
  EXPECT_EQ(kelvor_list(k_settings, ""), KELVOR_E_BUFFER);
  EXPECT_STREQ(kelvor_last_error(), "MEMO.list: output larger than 8388608 bytes");
  EXPECT_EQ(s_script.caps, (std::vector<int32_t>{65536, 262144, 1048576, 4194304, 16777216}));
  EXPECT_EQ(s_script.seen, std::vector<std::string>(5, "0:a"));
  EXPECT_EQ(t.total(), 1);
  EXPECT_EQ(kelvor__alloc_live(), live);
}

// The Jellyfin client through dispatch and the fixture transport.
class MemoClients : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    kelvor_fake_io_reset();
    kelvor_set_io(kelvor_fake_io());
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }
};

TEST_F(MemoClients, ListNeedingTheLargestBufferIsDownloadedOnce) {
  const std::string settings = std::string("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"") +
                               rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key + "\"}";
  const std::string url = std::string(rel::k_jf_base) + "/UserViews?ApiKey=" + rel::k_jf_key;
  ASSERT_EQ(kelvor_fake_io_load(
                rel::routes_json({{url, 200, test::jellyfin_library_body(40000)}}).c_str()),
            KELVOR_OK);
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
  ASSERT_EQ(kelvor_list(settings.c_str(), ""), KELVOR_OK) << kelvor_last_error();
  const std::string answer(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  EXPECT_EQ(kelvor_fake_io_calls(), 1);
  // Longer than the 4 MiB buffer: only the 16 MiB one held it.
  EXPECT_GT(answer.size(), 4194304u);
  EXPECT_TRUE(answer == test::jellyfin_library_answer(40000));

  // The same answer as the client's own output given a buffer large enough
  // at once (compact and plain ASCII, so the output stage writes it back
  // unchanged).
  std::string direct(16777216, '\0');
  ASSERT_EQ(kelvor::jellyfin_list(kelvor_fake_io(), settings.c_str(), "", direct.data(),
                                  static_cast<int32_t>(direct.size())),
            KELVOR_OK);
  direct.resize(std::strlen(direct.c_str()));
  EXPECT_EQ(answer, direct);
  EXPECT_EQ(kelvor_fake_io_calls(), 2);
}

// Attempts that a larger one follows end as soon as the answer outgrows
// their buffer, so the verdict on the body comes from the attempt that
// reads it whole: a body that breaks after its items is refused whether its
// answer fits the largest buffer or not, and a sound one too long for it is
// refused for its size; one request each time.
TEST_F(MemoClients, ListVerdictOnTheBodyOutlastsTheRetries) {
  const std::string settings = std::string("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"") +
                               rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key + "\"}";
  const std::string url = std::string(rel::k_jf_base) + "/UserViews?ApiKey=" + rel::k_jf_key;
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
  auto broken = [](int n) {
    std::string body = test::jellyfin_library_body(n);
    return body.substr(0, body.size() - 1) + ",\"x\":[}";
  };
  struct {
    std::string body;
    int32_t rc;
    const char *msg;
  } table[] = {
      // The answer needs the 16 MiB buffer; 80,000 items need more.
      {broken(40000), KELVOR_E_PROTOCOL, "JELLYFIN.list: protocol: Items is not an array"},
      {broken(80000), KELVOR_E_PROTOCOL, "JELLYFIN.list: protocol: Items is not an array"},
      {test::jellyfin_library_body(80000), KELVOR_E_BUFFER,
       "JELLYFIN.list: output larger than 8388608 bytes"},
  };
  for (auto &row : table) {
    kelvor_fake_io_reset();
    kelvor_set_io(kelvor_fake_io());
    ASSERT_EQ(kelvor_fake_io_load(rel::routes_json({{url, 200, row.body}}).c_str()), KELVOR_OK);
    EXPECT_EQ(kelvor_list(settings.c_str(), ""), row.rc) << row.msg;
    EXPECT_STREQ(kelvor_last_error(), row.msg);
    EXPECT_EQ(kelvor_fake_io_calls(), 1);
  }
}

TEST_F(MemoClients, RetriedDownloadUploadsOnce) {
  // An unlocked link longer than the first buffer: the answer needs the
  // second one, and the retry neither uploads nor unlocks again.
  const std::string link = "https://cdn/" + std::string(70000, 'x');
  const std::string settings =
      std::string("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"") + rel::k_ad_key + "\"}";
  ASSERT_EQ(
      kelvor_fake_io_load(
          rel::routes_json({{rel::ad_q("magnet/upload", "&magnets[]=magnet%3A%3Fxt%3D1"), 200,
                             rel::ad_ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}")},
                            {rel::ad_q("magnet/files", "&id[]=7"), 200,
                             rel::ad_ok("{\"magnets\":[{\"id\":\"7\",\"files\":[{\"n\":\"e1.mkv\","
                                        "\"s\":300,\"l\":\"https://h/e1\"}]}]}")},
                            {rel::ad_q("link/unlock", "&link=https%3A%2F%2Fh%2Fe1"), 200,
                             rel::ad_ok("{\"link\":\"" + link + "\",\"filename\":\"e1.mkv\"}")}})
              .c_str()),
      KELVOR_OK);
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), KELVOR_OK);
  ASSERT_EQ(kelvor_download(settings.c_str(), "{\"Link\":\"magnet:?xt=1\"}"), KELVOR_OK)
      << kelvor_last_error();
  EXPECT_EQ(std::string(kelvor_result()),
            "{\"InstantURL\":\"" + link +
                "\",\"InstantName\":\"e1.mkv\",\"InstantSize\":300,\"Payload\":{\"id\":7}}");
  EXPECT_EQ(kelvor_fake_io_calls(), 3);
}

TEST_F(MemoClients, RetriedDownloadPostsItsRetiredRequestsOnce) {
  // Every GET answered DISCONTINUED (on HTTP 400) and each request posted:
  // the retry that the long link forces sends the refused GETs again, but
  // neither uploads nor unlocks again through POST.
  adtest::api_stub api;
  api.t.fallback = {0, 400, adtest::k_discontinued, nullptr};
  const std::string link = "https://cdn/" + std::string(70000, 'x');
  const std::string upload = adtest::post_url("magnet/upload") + " magnets[]=magnet%3A%3Fxt%3D1";
  const std::string files = adtest::post_url("magnet/files") + " id[]=7";
  const std::string unlock = adtest::post_url("link/unlock") + " link=https%3A%2F%2Fh%2Fe1";
  api.route_post(adtest::post_url("magnet/upload"), "magnets[]=magnet%3A%3Fxt%3D1",
                 adtest::ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}"));
  api.route_post(adtest::post_url("magnet/files"), "id[]=7",
                 adtest::files_of("{\"id\":7,\"files\":[{\"n\":\"e1.mkv\",\"s\":300,"
                                  "\"l\":\"https://h/e1\"}]}"));
  api.route_post(adtest::post_url("link/unlock"), "link=https%3A%2F%2Fh%2Fe1",
                 adtest::ok("{\"link\":\"" + link + "\",\"filename\":\"e1.mkv\"}"));
  kelvor_set_io(api.io());
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), KELVOR_OK);
  ASSERT_EQ(kelvor_download("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k+y/1\"}",
                            "{\"Link\":\"magnet:?xt=1\"}"),
            KELVOR_OK)
      << kelvor_last_error();
  EXPECT_EQ(std::string(kelvor_result()),
            "{\"InstantURL\":\"" + link +
                "\",\"InstantName\":\"e1.mkv\",\"InstantSize\":300,\"Payload\":{\"id\":7}}");
  EXPECT_EQ(api.t.posts, (std::vector<std::string>{upload, files, unlock}));
  EXPECT_EQ(api.t.urls.size(), 6u);
  kelvor_set_io(nullptr);
  EXPECT_TRUE(api.t.balanced());
}

}  // namespace

// A remembered answer keeps where its request ended (the second transport
// form reports it), so a retried validate stores the same FullUrl.
TEST(GetMemoEntry, KeepsWhereARequestEnded) {
  const kelvor_io io{};
  kelvor::retry_memo memo;
  memo.next_attempt(false);
  kelvor::retry_memo_lookup first = kelvor::retry_memo_find(&io, "http://h/p");
  ASSERT_FALSE(first.hit);
  kelvor::retry_memo_keep(first, 200, "body", "https://h/p");
  kelvor::retry_memo_lookup plain = kelvor::retry_memo_find(&io, "http://h/q");
  kelvor::retry_memo_keep(plain, 200, "other");
  for (bool last : {false, true}) {
    memo.next_attempt(last);
    kelvor::retry_memo_lookup again = kelvor::retry_memo_find(&io, "http://h/p");
    ASSERT_TRUE(again.hit);
    kelvor::heap_text body(again.body), final_url(again.final_url);
    EXPECT_STREQ(body.get(), "body");
    EXPECT_STREQ(final_url.get(), "https://h/p");
    kelvor::retry_memo_lookup q = kelvor::retry_memo_find(&io, "http://h/q");
    ASSERT_TRUE(q.hit);
    kelvor::heap_text qbody(q.body);
    EXPECT_EQ(q.final_url, nullptr);
  }
}
