// Each limit of base/limits.h met through the exported calls: what happens at
// the limit, and what happens one step past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/status.h"
#include "core/scripted_handler.h"
#include "kelvor.h"

namespace {

using namespace kelvor;

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    test::g_scripts[0] = {};
  }
  void TearDown() override {
    kelvor_reset();
    test::g_scripts[0] = {};
  }
};

// A document of RuntimeType "T" and n - 1 further distinct keys.
std::string doc_with_keys(size_t n) {
  std::string s = "{\"RuntimeType\":\"T\"";
  for (size_t i = 1; i < n; ++i) s += ",\"k" + std::to_string(i) + "\":\"v\"";
  return s + "}";
}

TEST_F(Limits, KeysPerDocument) {
  const std::string full = doc_with_keys(k_max_keys);
  EXPECT_EQ(kelvor_settings_count(full.c_str()), static_cast<int32_t>(k_max_keys));
  // Replacing a value at the limit is no new key; a new key is one too many.
  EXPECT_EQ(kelvor_settings_set(full.c_str(), "k1", "w"), KELVOR_OK);
  EXPECT_EQ(kelvor_settings_set(full.c_str(), "new", "w"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "set: too many keys or out of memory");

  const std::string over = doc_with_keys(k_max_keys + 1);
  EXPECT_EQ(kelvor_settings_count(over.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "count: too many keys or out of memory");
}

// validate adds an ID to a document without one: a document one key short of
// the limit takes it, a full one cannot (the shortcut that appends the ID to
// the canonical text holds to the same limit as the dictionary).
TEST_F(Limits, ValidateAddsIdUpToTheKeyLimit) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_VALIDATE);
  test::g_scripts[0].body = test::answer("{}");
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);

  const std::string short_one = doc_with_keys(k_max_keys - 1);
  ASSERT_EQ(kelvor_validate(short_one.c_str()), KELVOR_OK) << kelvor_last_error();
  const std::string answer = kelvor_result();
  EXPECT_EQ(kelvor_settings_count(answer.c_str()), static_cast<int32_t>(k_max_keys));
  EXPECT_EQ(kelvor_settings_has(answer.c_str(), "ID"), 1);

  const std::string full = doc_with_keys(k_max_keys);
  EXPECT_EQ(kelvor_validate(full.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "validate: too many keys (4096 at most)");
}

// At the key limit a merged output may replace values but add no key: the
// refusal names the limit, not memory.
TEST_F(Limits, ValidateMergeAtTheKeyLimit) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_VALIDATE);
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  const std::string with_id = doc_with_keys(k_max_keys - 1).insert(1, "\"ID\":\"i\",");
  const struct {
    const char *output;
    int32_t code;
  } cases[] = {
      {"{\"k1\":\"w\"}", KELVOR_OK},
      {"{\"ID\":\"j\",\"RuntimeType\":\"T\"}", KELVOR_OK},
      {"{\"New\":\"x\"}", KELVOR_E_CONFIG},
      {"{\"k1\":\"w\",\"New\":null}", KELVOR_E_CONFIG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    test::g_scripts[0].body = test::answer(c.output);
    EXPECT_EQ(kelvor_validate(with_id.c_str()), c.code);
    EXPECT_STREQ(kelvor_last_error(),
                 c.code == KELVOR_OK ? "" : "validate: too many keys (4096 at most)");
    if (c.code == KELVOR_OK) {
      EXPECT_EQ(kelvor_settings_count(kelvor_result()), static_cast<int32_t>(k_max_keys));
    }
  }
}

TEST_F(Limits, SettingsTextSize) {
  // A small document padded with spaces to the exact size.
  std::string text = "{\"a\":\"b\"}";
  text.resize(k_max_settings_text, ' ');
  EXPECT_EQ(kelvor_settings_count(text.c_str()), 1) << kelvor_last_error();
  text += ' ';
  EXPECT_EQ(kelvor_settings_count(text.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "count: settings too large");
}

TEST_F(Limits, RegistrySlots) {
  std::vector<std::string> names;
  for (int32_t i = 0; i <= k_registry_slots; ++i) names.push_back("T" + std::to_string(i));
  std::vector<kelvor_handler> recs;
  for (const std::string &n : names) recs.push_back(test::make_record<0>(n.c_str()));
  for (int32_t i = 0; i < k_registry_slots; ++i) ASSERT_EQ(kelvor_register(&recs[i]), KELVOR_OK);
  EXPECT_EQ(kelvor_count(), k_registry_slots);
  EXPECT_EQ(kelvor_register(&recs[k_registry_slots]), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: registry full (64)");
  EXPECT_EQ(kelvor_count(), k_registry_slots);
}

TEST_F(Limits, RuntimeTypeLength) {
  const std::string at(k_max_runtime_type, 'R'), past(k_max_runtime_type + 1, 'R');
  kelvor_handler ok = test::make_record<0>(at.c_str());
  kelvor_handler long_one = test::make_record<0>(past.c_str());
  EXPECT_EQ(kelvor_register(&ok), KELVOR_OK);
  EXPECT_EQ(kelvor_register(&long_one), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(),
               "register: runtime_type must be 1-64 printable non-space bytes");

  // Dispatch searches for a RuntimeType of the limit's length and refuses a
  // longer one before searching.
  kelvor_reset();
  const std::string at_doc = "{\"RuntimeType\":\"" + at + "\"}";
  EXPECT_EQ(kelvor_validate(at_doc.c_str()), KELVOR_E_CONFIG);
  EXPECT_EQ(std::string(kelvor_last_error()),
            "validate: no handler registered for RuntimeType '" + at + "'");
  const std::string past_doc = "{\"RuntimeType\":\"" + past + "\"}";
  EXPECT_EQ(kelvor_validate(past_doc.c_str()), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "validate: RuntimeType longer than 64 bytes");
}

TEST_F(Limits, CapabilityMask) {
  kelvor_handler all = test::make_record<0>("ALL", k_known_caps);
  kelvor_handler past = test::make_record<0>("PAST", k_known_caps + 1);
  EXPECT_EQ(kelvor_register(&all), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(kelvor_caps(0), static_cast<int32_t>(k_known_caps));
  EXPECT_EQ(kelvor_register(&past), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: PAST: unknown capability bits 0x40");
}

TEST_F(Limits, ErrorTextSize) {
  const std::string at(k_error_text_size - 1, 'e');
  kelvor__fail(KELVOR_E_CONFIG, "%s", at.c_str());
  EXPECT_EQ(std::string(kelvor_last_error()), at);
  kelvor__fail(KELVOR_E_CONFIG, "%s", (at + "f").c_str());
  EXPECT_EQ(std::string(kelvor_last_error()), at);
}

TEST_F(Limits, HandlerErrorTextQuoted) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_VALIDATE);
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  const std::string at(k_handler_error_max, 'x');
  for (const std::string &text : {at, at + "y"}) {
    test::g_scripts[0].body = test::answer("{\"error\":\"" + text + "\"}", KELVOR_E_AUTH);
    EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"T\"}"), KELVOR_E_AUTH);
    EXPECT_EQ(std::string(kelvor_last_error()), "T.validate: auth: " + at);
  }
}

// Results stored without opening a frame: the current one and eight retired
// stay alive, the next store frees the oldest.
TEST_F(Limits, RetiredResults) {
  kelvor_reset();  // a second frame: nothing retired, nothing current
  const long long base = kelvor__alloc_live();
  for (int i = 1; i <= k_retired_results + 1; ++i) {
    ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
    EXPECT_EQ(kelvor__alloc_live() - base, i) << i;
  }
  ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
  EXPECT_EQ(kelvor__alloc_live() - base, k_retired_results + 1);
}

// A list answer of exactly need bytes (NUL included): "[", spaces, "]".
test::op_body list_of_size(size_t need) {
  return [need](const char *, const char *, char *out, int32_t cap) -> int32_t {
    if (need > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
    out[0] = '[';
    std::memset(out + 1, ' ', need - 3);
    out[need - 2] = ']';
    return KELVOR_OK;
  };
}

TEST_F(Limits, OutputBufferGrowth) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_LIST);
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  std::vector<int32_t> offered;
  for (int32_t cap = k_first_output_cap;; cap *= k_output_growth) {
    offered.push_back(cap);
    if (cap >= k_output_cap_limit) break;
  }
  EXPECT_EQ(offered, (std::vector<int32_t>{65536, 262144, 1048576, 4194304, 16777216}));
  const size_t largest = static_cast<size_t>(offered.back());

  // An answer that fills the largest buffer is taken.
  test::g_scripts[0].body = list_of_size(largest);
  ASSERT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK) << kelvor_last_error();
  EXPECT_EQ(kelvor_result_len(), 2);
  EXPECT_EQ(test::g_scripts[0].log.caps, offered);

  // One byte more is refused, naming the limit.
  test::g_scripts[0] = {};
  test::g_scripts[0].body = list_of_size(largest + 1);
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_BUFFER);
  EXPECT_STREQ(kelvor_last_error(), "T.list: output larger than 8388608 bytes");
  EXPECT_EQ(test::g_scripts[0].log.caps, offered);
}

// A list output just short of the length from which it is read item by item,
// and one of that length: the same answers and the same refusals, byte for
// byte.
TEST_F(Limits, ListReadByItemFrom) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_LIST);
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  const std::string items[] = {
      "{\"items\": [ {\"name\":\"\\u00e9\", \"path\":\"\\/a\", \"n\":[1E2, -0, 1e5]} ], \"z\":1}",
      "[{\"name\":\"a\",\"path\":\"\"}, {\"name\":\"b/c\",\"path\":\"\"}]",
      "[{\"name\":\"a\",\"path\":\"\"}] x",
      // Plain items before one that only yyjson reads, and before a refused one.
      "{\"items\":[{\"name\":\"a\",\"path\":\"\"},{\"name\":\"b\",\"path\":\"\\/\"}]}",
      "[{\"name\":\"a\",\"path\":\"\"},{\"name\":\"b\",\"path\":\"\",\"size\":-2}]",
      "[ {\"name\":\"a\",\"path\":\"\"}, {\"name\":\"b\",\"path\":\"\",\"v\":1.50}]",
  };
  for (const std::string &text : items) {
    std::string seen[2];
    for (size_t len : {k_list_by_item_from - 1, k_list_by_item_from}) {
      const std::string out = text + std::string(len - text.size(), ' ');
      test::g_scripts[0].body = test::answer(out);
      const int32_t rc = kelvor_list("{\"RuntimeType\":\"T\"}", "");
      seen[len == k_list_by_item_from] =
          std::to_string(rc) + " " + kelvor_last_error() + " " +
          std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
    }
    EXPECT_EQ(seen[0], seen[1]) << text;
  }
}

TEST_F(Limits, OutputGuard) {
  kelvor_handler h = test::make_record<0>("T", KELVOR_CAP_LIST);
  ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  // Writing every byte of the buffer is within it; the first byte after it
  // and the last guarded byte are caught.
  test::g_scripts[0].body = list_of_size(static_cast<size_t>(k_first_output_cap));
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK) << kelvor_last_error();
  for (size_t past : {size_t{0}, k_output_guard - 1}) {
    test::g_scripts[0].body = [past](const char *, const char *, char *out, int32_t cap) {
      std::memcpy(out, "[]", 3);
      out[static_cast<size_t>(cap) + past] = 'x';
      return KELVOR_OK;
    };
    EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_PROTOCOL) << past;
    EXPECT_STREQ(kelvor_last_error(), "T.list: handler wrote past its buffer (cap 65536)");
  }
}

TEST_F(Limits, FixtureLastUrl) {
  ASSERT_EQ(kelvor_fake_io_load("{\"*\":{\"code\":200,\"body\":\"\"}}"), KELVOR_OK)
      << kelvor_last_error();
  const kelvor_io *io = kelvor_fake_io();
  const std::string at(k_last_url_size - 1, 'u');
  for (const std::string &url : {at, at + "v"}) {
    int64_t status = 0;
    char *body = nullptr;
    char *err = nullptr;
    io->get(io->ctx, url.c_str(), &body, &status, &err);
    io->free(io->ctx, body);
    io->free(io->ctx, err);
    EXPECT_EQ(std::string(kelvor_fake_io_last_url()), at);
  }
  kelvor_fake_io_reset();
}

}  // namespace
