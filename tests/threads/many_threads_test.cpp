// Eight threads making thousands of calls of every kind at once — settings
// operations, dispatch through both built-in clients and a host handler that
// calls back into the library, route, scrub and conformance runs — through
// one transport, while another thread keeps changing shared state in ways
// that leave the answers as they are. Every answer (return value, status, error text and
// result) must equal the one a single thread got first, byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvor.h"
#include "reliability/routes.h"
#include "threads/scripted_io.h"

namespace {

const std::string k_jf = std::string("{\"RuntimeType\":\"JELLYFIN\",\"ID\":\"j1\",") +
                         "\"FullUrl\":\"" + rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key +
                         "\",\"ServerUrl\":\"10.0.0.5\"}";
const std::string k_ad = std::string("{\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"a1\",\"APIKey\":\"") +
                         rel::k_ad_key + "\"}";
const std::string k_echo =
    "{\"RuntimeType\":\"ECHO\",\"Name\":\"Shelf\",\"password\":\"hunter22\"}";

// A host handler whose list reads its settings through the library while it
// runs: one folder item named by the document's Name, and, for a folder
// "fail", that value quoted in an error.
int32_t echo_list(const kelvor_io *, const char *settings, const char *folder, char *out,
                  int32_t cap) {
  if (kelvor_settings_get(settings, "Name") != KELVOR_OK) return KELVOR_E_CONFIG;
  const std::string name(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  int n = std::strcmp(folder, "fail") == 0
              ? std::snprintf(out, static_cast<size_t>(cap), "{\"error\":\"no %s for hunter22\"}",
                              name.c_str())
              : std::snprintf(out, static_cast<size_t>(cap),
                              "[{\"name\":\"%s\",\"path\":\"/%s\",\"folder\":true}]", name.c_str(),
                              folder);
  if (n < 0 || n >= cap) return KELVOR_E_BUFFER;
  return std::strcmp(folder, "fail") == 0 ? KELVOR_E_NOTFOUND : KELVOR_OK;
}

const kelvor_handler k_echo_record = {"ECHO",    KELVOR_CAP_LIST, nullptr,
                                      echo_list, nullptr,         nullptr};

struct answer {
  int32_t rc;
  int32_t code;
  std::string error;
  std::string result;
  bool operator==(const answer &) const = default;
};

struct call {
  const char *name;
  std::function<int32_t()> run;
  int every = 1;  // made in every round divisible by this
};

answer make(const call &c) {
  answer a;
  a.rc = c.run();
  a.code = kelvor_last_code();
  a.error = kelvor_last_error();
  a.result.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  return a;
}

const std::vector<call> &calls() {
  static const std::vector<call> table = {
      {"normalize", [] { return kelvor_settings_normalize(k_jf.c_str()); }},
      {"redact", [] { return kelvor_settings_redact(k_ad.c_str()); }},
      {"count", [] { return kelvor_settings_count(k_jf.c_str()); }},
      {"keys", [] { return kelvor_settings_keys(k_jf.c_str()); }},
      {"has", [] { return kelvor_settings_has(k_jf.c_str(), "APIKey"); }},
      {"get", [] { return kelvor_settings_get(k_jf.c_str(), "FullUrl"); }},
      {"get absent", [] { return kelvor_settings_get(k_jf.c_str(), "Nope"); }},
      {"set", [] { return kelvor_settings_set(k_ad.c_str(), "Name", "x"); }},
      {"remove", [] { return kelvor_settings_remove(k_jf.c_str(), "ServerUrl"); }},
      {"merge", [] { return kelvor_settings_merge(k_jf.c_str(), "{\"APIKey\":null,\"n\":1}"); }},
      {"refused document", [] { return kelvor_settings_count("{\"a\":[1]}"); }},
      {"jellyfin validate", [] { return kelvor_validate(k_jf.c_str()); }},
      {"jellyfin list", [] { return kelvor_list(k_jf.c_str(), ""); }},
      {"jellyfin list folder", [] { return kelvor_list(k_jf.c_str(), "/f1"); }},
      {"jellyfin stream_url", [] { return kelvor_stream_url(k_jf.c_str(), "{\"id\":\"c2\"}"); }},
      {"alldebrid validate", [] { return kelvor_validate(k_ad.c_str()); }},
      {"alldebrid list", [] { return kelvor_list(k_ad.c_str(), "m7"); }},
      {"alldebrid missing magnet", [] { return kelvor_list(k_ad.c_str(), "m9"); }},
      {"alldebrid stream_url",
       [] { return kelvor_stream_url(k_ad.c_str(), "{\"locator\":\"https://h/e1\"}"); }},
      {"alldebrid download",
       [] { return kelvor_download(k_ad.c_str(), "{\"Link\":\"magnet:?xt=1\"}"); }},
      {"settings-only validate",
       [] { return kelvor_validate("{\"RuntimeType\":\"DEBRIDSETTINGS\",\"ID\":\"x\"}"); }},
      {"unsupported", [] { return kelvor_download(k_jf.c_str(), "{\"Link\":\"l\"}"); }},
      {"host handler list", [] { return kelvor_list(k_echo.c_str(), "a"); }},
      {"host handler error", [] { return kelvor_list(k_echo.c_str(), "fail"); }},
      {"route", [] { return kelvor_route(k_ad.c_str()); }},
      {"route unknown", [] { return kelvor_route("{\"RuntimeType\":\"NONE\"}"); }},
      {"scrub", [] { return kelvor_scrub("key AD%2Bkey%2F77 and AD+key/77", k_ad.c_str()); }},
      {"conformance",
       [] {
         return kelvor_conformance(kelvor_fake_handler(0), nullptr, k_jf.c_str(), "{\"id\":\"c2\"}",
                                   nullptr);
       },
       10},
  };
  return table;
}

// Records registered while the readers run: their runtime types match no
// document, so no answer changes.
const kelvor_handler k_extra[] = {
    {"EXTRA0", 0, nullptr, nullptr, nullptr, nullptr},
    {"EXTRA1", 0, nullptr, nullptr, nullptr, nullptr},
    {"EXTRA2", 0, nullptr, nullptr, nullptr, nullptr},
    {"EXTRA3", 0, nullptr, nullptr, nullptr, nullptr},
};

TEST(ManyThreads, EveryAnswerEqualsTheSingleThreadedOne) {
  constexpr int k_threads = 8;
  // 27 calls a round and a conformance run every tenth: 3,252 calls a thread.
  constexpr int k_rounds = 120;
  kelvor_reset();
  thr::scripted_io transport(rel::service_routes());
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), 0);
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), 0);
  ASSERT_EQ(kelvor_register(&k_echo_record), 0);
  ASSERT_EQ(kelvor_register_builtin(), 0);
  kelvor_set_io(transport.io());

  std::vector<answer> expected;
  for (const call &c : calls()) expected.push_back(make(c));
  // The single thread's answers are the ones the clients give.
  auto expected_of = [&](std::string_view name) -> const answer & {
    for (size_t k = 0; k < calls().size(); ++k)
      if (name == calls()[k].name) return expected[k];
    throw std::invalid_argument(std::string(name));
  };
  EXPECT_EQ(expected_of("jellyfin list").result,
            "[{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":"
            "\"Movies\",\"id\":\"f1\",\"kind\":\"folder\"},{\"name\":\"Clip\",\"path\":\"/"
            "c2\",\"folder\":false,"
            "\"size\":42,\"title\":\"Clip\",\"id\":\"c2\"}]");
  EXPECT_EQ(expected_of("alldebrid download").rc, 0) << expected_of("alldebrid download").error;
  EXPECT_EQ(expected_of("alldebrid missing magnet").rc, KELVOR_E_NOTFOUND);
  EXPECT_EQ(expected_of("host handler list").result,
            "[{\"name\":\"Shelf\",\"path\":\"/a\",\"folder\":true}]");
  EXPECT_EQ(expected_of("host handler error").error, "ECHO.list: not found: no Shelf for ***");

  std::atomic<int> running{k_threads};
  std::atomic<long> mismatches{0};
  std::mutex first_lock;
  std::string first;
  auto reader = [&](int id) {
    for (int round = 0; round < k_rounds; ++round) {
      for (size_t k = 0; k < calls().size(); ++k) {
        // Each thread starts at another place in the table.
        const size_t at = (k + static_cast<size_t>(id) * 3) % calls().size();
        if (round % calls()[at].every != 0 || make(calls()[at]) == expected[at]) continue;
        if (mismatches.fetch_add(1) == 0) {
          std::lock_guard<std::mutex> hold(first_lock);
          first = std::string(calls()[at].name) + " on thread " + std::to_string(id) + ": rc " +
                  std::to_string(kelvor_last_code()) + " " + kelvor_last_error();
        }
      }
    }
    running.fetch_sub(1);
  };
  // Changes that take the exclusive lock while the readers run (a bounded
  // number, so the readers are not kept waiting most of the time).
  auto writer = [&] {
    size_t registered = 0;
    for (int i = 0; i < 400 && running.load() > 0; ++i) {
      kelvor_set_io(transport.io());
      kelvor_set_id_seed(7);
      if (registered < std::size(k_extra)) {
        EXPECT_EQ(kelvor_register(&k_extra[registered]), 0) << kelvor_last_error();
        ++registered;
      }
      EXPECT_GE(kelvor_count(), 4);
      std::this_thread::yield();
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) threads.emplace_back(reader, i);
  threads.emplace_back(writer);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0) << "first: " << first;
  EXPECT_GT(transport.requests(), 0);
  kelvor_reset();
}

// The fixture transport answered from eight threads at once: each thread
// reads its own last URL, and the counter counts every request.
TEST(ManyThreads, FixtureTransportKeepsEachThreadsLastUrl) {
  constexpr int k_threads = 8;
  constexpr int k_requests = 2000;
  kelvor_fake_io_reset();
  ASSERT_EQ(kelvor_fake_io_load("{\"*\":{\"code\":200,\"body\":\"ok\"}}"), 0);
  std::atomic<long> wrong{0};
  auto run = [&](int id) {
    const kelvor_io *io = kelvor_fake_io();
    for (int i = 0; i < k_requests; ++i) {
      const std::string url = "http://h/" + std::to_string(id) + "/" + std::to_string(i);
      char *body = nullptr;
      int64_t status = 0;
      if (io->get(io->ctx, url.c_str(), &body, &status, nullptr) != 0 || status != 200 ||
          std::strcmp(body, "ok") != 0 || url != kelvor_fake_io_last_url())
        wrong.fetch_add(1);
      io->free(io->ctx, body);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) threads.emplace_back(run, i);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(kelvor_fake_io_calls(), k_threads * k_requests);
  // A reset on one thread empties the last URL of every thread.
  char *mine = nullptr;
  int64_t mine_status = 0;
  kelvor_fake_io()->get(nullptr, "http://h/main", &mine, &mine_status, nullptr);
  kelvor_fake_io()->free(nullptr, mine);
  ASSERT_STREQ(kelvor_fake_io_last_url(), "http://h/main");
  std::string seen_after_reset = "unset";
  std::thread([&] {
    char *body = nullptr;
    int64_t status = 0;
    kelvor_fake_io()->get(nullptr, "http://h/x", &body, &status, nullptr);
    kelvor_fake_io()->free(nullptr, body);
    kelvor_fake_io_reset();
    seen_after_reset = kelvor_fake_io_last_url();
  }).join();
  EXPECT_EQ(seen_after_reset, "");
  EXPECT_STREQ(kelvor_fake_io_last_url(), "");
  EXPECT_EQ(kelvor_fake_io_calls(), 0);
}

}  // namespace
