// 100,000 mixed calls — dispatch through both clients on the fixture
// transport, settings operations, scrubbing, route, inventory and
// conformance — with every answer checked against the first one of its kind,
// the number of live library blocks bounded after every call, and back at its
// start after a reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "inject.h"
#include "routes.h"

namespace {

struct call {
  const char *name;
  std::function<int32_t()> run;
  int every;  // run at every call index divisible by this
};

const std::string k_jf = std::string("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\",") +
                         "\"FullUrl\":\"" + rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key +
                         "\"}";
const std::string k_ad =
    std::string("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"") + rel::k_ad_key + "\"}";

std::string load_routes() { return rel::routes_json(rel::service_routes()); }

void setup_library(const std::string &routes) {
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), 0);
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), 0);
  ASSERT_EQ(kelvor_register_builtin(), 0);
  ASSERT_EQ(kelvor_fake_io_load(routes.c_str()), 0);
  kelvor_set_io(kelvor_fake_io());
}

TEST(Load, HundredThousandMixedCallsLeaveNothingBehind) {
  const std::string routes = load_routes();
  const std::vector<call> calls = {
      {"jellyfin validate", [] { return kelvor_validate(k_jf.c_str()); }, 1},
      {"jellyfin list", [] { return kelvor_list(k_jf.c_str(), ""); }, 1},
      {"jellyfin stream_url", [] { return kelvor_stream_url(k_jf.c_str(), "{\"id\":\"c2\"}"); }, 1},
      {"alldebrid validate", [] { return kelvor_validate(k_ad.c_str()); }, 1},
      {"alldebrid list", [] { return kelvor_list(k_ad.c_str(), "m7"); }, 1},
      {"alldebrid stream_url",
       [] { return kelvor_stream_url(k_ad.c_str(), "{\"locator\":\"https://h/e1\"}"); }, 1},
      {"alldebrid download",
       [] { return kelvor_download(k_ad.c_str(), "{\"Link\":\"magnet:?xt=1\"}"); }, 1},
      {"a failing dispatch", [] { return kelvor_list(k_ad.c_str(), "m9"); }, 1},
      {"settings-only validate",
       [] { return kelvor_validate("{\"RuntimeType\":\"DEBRIDSETTINGS\",\"ID\":\"x\"}"); }, 1},
      {"normalize", [] { return kelvor_settings_normalize(k_jf.c_str()); }, 1},
      {"redact", [] { return kelvor_settings_redact(k_ad.c_str()); }, 1},
      {"merge", [] { return kelvor_settings_merge(k_jf.c_str(), "{\"APIKey\":null,\"n\":1}"); }, 1},
      {"set", [] { return kelvor_settings_set(k_ad.c_str(), "Name", "x"); }, 1},
      {"get", [] { return kelvor_settings_get(k_jf.c_str(), "FullUrl"); }, 1},
      {"keys", [] { return kelvor_settings_keys(k_jf.c_str()); }, 1},
      {"a refused document", [] { return kelvor_settings_count("{\"a\":[1]}"); }, 1},
      {"scrub", [] { return kelvor_scrub("key AD%2Bkey%2F77 and AD+key/77", k_ad.c_str()); }, 1},
      {"route", [] { return kelvor_route(k_ad.c_str()); }, 1},
      {"inventory", [] { return kelvor_inventory_json(); }, 1},
      {"conformance",
       [] {
         return kelvor_conformance(kelvor_fake_handler(0), kelvor_fake_io(), k_jf.c_str(),
                                   "{\"id\":\"c2\"}", nullptr);
       },
       25},
  };

  rel::clean_state();
  const long long base = kelvor__alloc_live();
  setup_library(routes);
  const long long loaded = kelvor__alloc_live();  // the route table
  // Between calls the library holds at most the route table, one current
  // and eight retired results.
  const long long bound = loaded + 9;

  std::vector<std::string> first_result(calls.size());
  std::vector<int32_t> first_rc(calls.size());
  std::vector<bool> seen(calls.size(), false);

  constexpr long k_calls = 100000;
  long made = 0;
  for (long i = 0; made < k_calls; ++i) {
    const size_t k = static_cast<size_t>(i) % calls.size();
    if ((i / static_cast<long>(calls.size())) % calls[k].every != 0) continue;
    kelvor_set_id_seed(5);
    int32_t rc = calls[k].run();
    ++made;
    std::string result(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
    if (!seen[k]) {
      seen[k] = true;
      first_rc[k] = rc;
      first_result[k] = result;
    } else if (rc != first_rc[k] || result != first_result[k]) {
      ADD_FAILURE() << calls[k].name << " at call " << made << ": rc " << rc << " result "
                    << result.substr(0, 200);
      break;
    }
    long long live = kelvor__alloc_live();
    if (live > bound) {
      ADD_FAILURE() << calls[k].name << " at call " << made << ": " << live
                    << " live blocks, bound " << bound;
      break;
    }
    if (made % 10000 == 0) {
      // A reset at a checkpoint returns everything but the route table.
      kelvor_reset();
      kelvor_reset();
      ASSERT_EQ(kelvor__alloc_live(), loaded) << "after " << made << " calls";
      ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), 0);
      ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), 0);
      ASSERT_EQ(kelvor_register_builtin(), 0);
      kelvor_set_io(kelvor_fake_io());
    }
  }
  EXPECT_EQ(made, k_calls);
  for (size_t k = 0; k < calls.size(); ++k) EXPECT_TRUE(seen[k]) << calls[k].name;
  // The answers that must succeed did.
  EXPECT_EQ(first_rc[0], 0);
  EXPECT_EQ(first_rc[6], 0) << first_result[6] << kelvor_last_error();
  EXPECT_EQ(first_rc[19], 0) << first_result[19];
  rel::clean_state();
  EXPECT_EQ(kelvor__alloc_live(), base);
}

}  // namespace
