// Calls back into the library from inside an operation: made by a host
// handler's operation under dispatch, by a transport function under a
// built-in client's dispatch, and by a handler under the conformance runner.
// Dispatch, registration, reset, installation and conformance are refused
// with a message naming the call, and change nothing; the settings helpers
// and the constant queries answer as they do outside. Either way the outer
// call goes on: its status, error text and result, and the result it
// retired, are those of a call that made no inner call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvor.h"
#include "reliability/routes.h"
#include "threads/scripted_io.h"

namespace {

const std::string k_jf = std::string("{\"RuntimeType\":\"JELLYFIN\",\"ID\":\"j1\",") +
                         "\"FullUrl\":\"" + rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key +
                         "\"}";
const char k_inner_doc[] = "{\"RuntimeType\":\"INNER\",\"ID\":\"i1\"}";
const char k_inner_answer[] = "[{\"name\":\"a\",\"path\":\"/a\",\"folder\":true}]";
const char k_doc[] = "{\"b\":1,\"a\":true,\"password\":\"hunter22\"}";

// What a call left, read right after it on the same thread.
struct seen {
  int32_t rc = 0;
  int32_t code = 0;
  std::string error;
  std::string result;
  bool operator==(const seen &) const = default;
};

seen make(const std::function<int32_t()> &run) {
  seen s;
  s.rc = run();
  s.code = kelvor_last_code();
  s.error = kelvor_last_error();
  s.result.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  return s;
}

// The call the operation makes, and what it saw.
std::function<int32_t()> s_inner;
seen s_seen;
int s_inner_calls = 0;

void make_inner() {
  ++s_inner_calls;
  s_seen = make(s_inner);
}

int32_t inner_list(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  make_inner();
  if (static_cast<size_t>(cap) <= sizeof k_inner_answer) return KELVOR_E_BUFFER;
  std::memcpy(out, k_inner_answer, sizeof k_inner_answer);
  return KELVOR_OK;
}

const kelvor_handler k_inner = {"INNER", KELVOR_CAP_LIST, nullptr, inner_list, nullptr, nullptr};
const kelvor_handler k_other = {"OTHER", 0, nullptr, nullptr, nullptr, nullptr};

// A transport of the second form whose every request fails: were it
// installed, the Jellyfin listing after each refused call would fail.
int32_t failing_request(void *, const kelvor_http_request *, kelvor_http_response *) { return -1; }
const kelvor_http_io k_failing_http = {sizeof(kelvor_http_io), nullptr, failing_request, nullptr};

int32_t void_call(void (*f)()) {
  f();
  return kelvor_last_code();
}

// Where the inner call is made from: each runs the outer call and says
// whether it went on normally.
struct place {
  const char *name;
  std::function<void()> outer;
};

class Reentry : public ::testing::Test {
 protected:
  void SetUp() override {
    s_inner = [] { return 0; };
    kelvor_reset();
    kelvor_fake_io_reset();
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), 0);
    ASSERT_EQ(kelvor_register(&k_inner), 0);
    ASSERT_EQ(kelvor_fake_io_load("{\"http://h/\":{\"code\":200,\"body\":\"up\"}}"), 0);
    transport_.set_hook(make_inner);
    kelvor_set_io(transport_.io());
    ASSERT_EQ(kelvor_list(k_jf.c_str(), ""), 0) << kelvor_last_error();
    jf_answer_ = kelvor_result();
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }

  // The outer dispatch, after a call whose result it retires: the answer and
  // status are its own, and the retired result is still readable.
  void outer_dispatch(const char *doc, const std::string &answer) {
    ASSERT_EQ(kelvor_settings_normalize(k_doc), 0);
    const char *retired = kelvor_result();
    const std::string retired_text = retired;
    s_inner_calls = 0;
    EXPECT_EQ(kelvor_list(doc, ""), KELVOR_OK);
    EXPECT_GE(s_inner_calls, 1);
    EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
    EXPECT_STREQ(kelvor_last_error(), "");
    EXPECT_EQ(std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len())), answer);
    EXPECT_EQ(retired, retired_text);
  }

  std::vector<place> places() {
    return {
        {"a host handler's list", [this] { outer_dispatch(k_inner_doc, k_inner_answer); }},
        {"a transport's get", [this] { outer_dispatch(k_jf.c_str(), jf_answer_); }},
        {"a handler under the conformance runner",
         [] {
           s_inner_calls = 0;
           EXPECT_GE(kelvor_conformance(&k_inner, nullptr, nullptr, nullptr, nullptr), 0);
           EXPECT_GE(s_inner_calls, 1);
           EXPECT_EQ(std::string(kelvor_result()).rfind("kelvor conformance v1: INNER", 0), 0u);
         }},
    };
  }

  thr::scripted_io transport_{rel::service_routes()};
  std::string jf_answer_;
};

TEST_F(Reentry, DispatchRegistrationResetInstallationAndConformanceAreRefused) {
  const kelvor_conformance_options opts = {sizeof opts, 0, "C1", nullptr};
  const struct {
    const char *name;
    std::function<int32_t()> run;
  } refused[] = {
      {"kelvor_validate", [] { return kelvor_validate(k_inner_doc); }},
      {"kelvor_list", [] { return kelvor_list(k_inner_doc, ""); }},
      {"kelvor_stream_url", [] { return kelvor_stream_url(k_jf.c_str(), "{\"id\":\"c2\"}"); }},
      {"kelvor_download", [] { return kelvor_download(k_jf.c_str(), "{\"Link\":\"l\"}"); }},
      {"kelvor_route", [] { return kelvor_route(k_inner_doc); }},
      {"kelvor_register", [] { return kelvor_register(&k_other); }},
      {"kelvor_register_builtin", [] { return kelvor_register_builtin(); }},
      {"kelvor_legacy_mirror_register", [] { return kelvor_legacy_mirror_register(0); }},
      {"kelvor_reset", [] { return void_call(kelvor_reset); }},
      {"kelvor_set_io",
       [] {
         kelvor_set_io(nullptr);
         return kelvor_last_code();
       }},
      {"kelvor_set_http_io",
       [] {
         kelvor_set_http_io(&k_failing_http);
         return kelvor_last_code();
       }},
      {"kelvor_set_id_seed",
       [] {
         kelvor_set_id_seed(3);
         return kelvor_last_code();
       }},
      {"kelvor_fake_io_load", [] { return kelvor_fake_io_load("{}"); }},
      {"kelvor_fake_io_reset", [] { return void_call(kelvor_fake_io_reset); }},
      {"kelvor_conformance",
       [] { return kelvor_conformance(&k_inner, nullptr, nullptr, nullptr, nullptr); }},
      {"kelvor_conformance_ex",
       [&opts] {
         return kelvor_conformance_ex(&k_inner, nullptr, nullptr, nullptr, nullptr, &opts);
       }},
  };
  for (const place &p : places()) {
    for (const auto &r : refused) {
      SCOPED_TRACE(std::string(r.name) + " from " + p.name);
      s_inner = r.run;
      s_seen = seen{};
      p.outer();
      const seen want{KELVOR_E_CONFIG, KELVOR_E_CONFIG,
                      std::string(r.name) + " called from inside a handler operation", ""};
      EXPECT_EQ(s_seen, want) << s_seen.rc << " " << s_seen.error;
      // Nothing changed: the records, the transport and the fixture routes.
      s_inner = [] { return 0; };
      EXPECT_EQ(kelvor_count(), 2);
      EXPECT_EQ(kelvor_list(k_jf.c_str(), ""), KELVOR_OK) << kelvor_last_error();
      EXPECT_EQ(kelvor_result(), jf_answer_);
      char *body = nullptr;
      int64_t status = 0;
      EXPECT_EQ(kelvor_fake_io()->get(nullptr, "http://h/", &body, &status, nullptr), 0);
      EXPECT_EQ(status, 200);
      kelvor_fake_io()->free(nullptr, body);
    }
  }
}

TEST_F(Reentry, SettingsHelpersAndConstantQueriesAnswerAsOutside) {
  const struct {
    const char *name;
    std::function<int32_t()> run;
  } allowed[] = {
      {"normalize", [] { return kelvor_settings_normalize(k_doc); }},
      {"redact", [] { return kelvor_settings_redact(k_doc); }},
      {"count", [] { return kelvor_settings_count(k_doc); }},
      {"keys", [] { return kelvor_settings_keys(k_doc); }},
      {"has", [] { return kelvor_settings_has(k_doc, "a"); }},
      {"get", [] { return kelvor_settings_get(k_doc, "b"); }},
      {"get of an absent key", [] { return kelvor_settings_get(k_doc, "zz"); }},
      {"get of a broken document", [] { return kelvor_settings_get("{", "zz"); }},
      {"set", [] { return kelvor_settings_set(k_doc, "c", "x"); }},
      {"remove", [] { return kelvor_settings_remove(k_doc, "b"); }},
      {"merge", [] { return kelvor_settings_merge(k_doc, "{\"a\":null}"); }},
      {"is_secret_key", [] { return kelvor_is_secret_key("APIKey"); }},
      {"scrub", [] { return kelvor_scrub("pw=hunter22", k_doc); }},
      {"strerror", [] { return std::strcmp(kelvor_strerror(KELVOR_E_CONFIG), "config"); }},
      {"version", [] { return std::strcmp(kelvor_version(), KELVOR_VERSION_STRING); }},
      {"abi_version", [] { return kelvor_abi_version(); }},
      {"count of records", [] { return kelvor_count(); }},
      {"find", [] { return kelvor_find("INNER"); }},
  };
  for (const place &p : places()) {
    for (const auto &a : allowed) {
      SCOPED_TRACE(std::string(a.name) + " from " + p.name);
      kelvor_settings_count("{}");  // an empty result and status to begin with
      const seen outside = make(a.run);
      s_inner = a.run;
      s_seen = seen{};
      p.outer();
      EXPECT_EQ(s_seen, outside) << s_seen.rc << " " << s_seen.error << " " << s_seen.result;
    }
  }
  // The answers are the helpers' own, not empty ones.
  s_inner = [] { return kelvor_settings_get(k_doc, "b"); };
  outer_dispatch(k_inner_doc, k_inner_answer);
  EXPECT_EQ(s_seen, (seen{KELVOR_OK, KELVOR_OK, "", "1"}));
  s_inner = [] { return kelvor_settings_get(k_doc, "zz"); };
  outer_dispatch(k_inner_doc, k_inner_answer);
  EXPECT_EQ(s_seen, (seen{KELVOR_E_NOTFOUND, KELVOR_E_NOTFOUND, "get: key 'zz' is absent", ""}));
}

}  // namespace
