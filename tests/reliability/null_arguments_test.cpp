// Every pointer argument of every exported function given NULL: each call
// keeps the header's NULL rule (refused with E_CONFIG and its message, or
// the stated meaning, or "not found" for queries) and never dereferences it.
// Under the sanitizers a dereference shows as a crash of this program.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "kelvor.h"

namespace {

constexpr char k_doc[] = R"({"RuntimeType":"JELLYFIN","FullUrl":"http://192.0.2.1:8096"})";

// A refusal: the call returns E_CONFIG, the status agrees, and the message
// is the one stated.
struct refusal {
  const char *what;
  std::function<int32_t()> call;
  const char *message;
};

class NullArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    kelvor_fake_io_reset();
    ASSERT_EQ(kelvor_register(kelvor_fake_handler(0)), KELVOR_OK);
  }
  void TearDown() override {
    kelvor_reset();
    kelvor_fake_io_reset();
  }
};

TEST_F(NullArguments, RefusedWithConfigAndTheirMessage) {
  const refusal cases[] = {
      {"register record", [] { return kelvor_register(nullptr); }, "register: NULL handler"},
      {"validate settings", [] { return kelvor_validate(nullptr); },
       "validate: settings: settings are NULL"},
      {"list settings", [] { return kelvor_list(nullptr, ""); },
       "list: settings: settings are NULL"},
      {"stream_url settings", [] { return kelvor_stream_url(nullptr, "{\"id\":\"1\"}"); },
       "stream_url: settings: settings are NULL"},
      {"stream_url entry", [] { return kelvor_stream_url(k_doc, nullptr); },
       "stream_url: entry JSON is empty"},
      {"download settings", [] { return kelvor_download(nullptr, "{\"Link\":\"x\"}"); },
       "download: settings: settings are NULL"},
      {"download config", [] { return kelvor_download(k_doc, nullptr); },
       "download: config JSON is empty"},
      {"route settings", [] { return kelvor_route(nullptr); },
       "route: settings: settings are NULL"},
      {"normalize settings", [] { return kelvor_settings_normalize(nullptr); },
       "normalize: settings are NULL"},
      {"redact settings", [] { return kelvor_settings_redact(nullptr); },
       "redact: settings are NULL"},
      {"count settings", [] { return kelvor_settings_count(nullptr); }, "count: settings are NULL"},
      {"keys settings", [] { return kelvor_settings_keys(nullptr); }, "keys: settings are NULL"},
      {"has settings", [] { return kelvor_settings_has(nullptr, "A"); }, "has: settings are NULL"},
      {"has key", [] { return kelvor_settings_has("{}", nullptr); }, "has: NULL key"},
      {"get settings", [] { return kelvor_settings_get(nullptr, "A"); }, "get: settings are NULL"},
      {"get key", [] { return kelvor_settings_get("{}", nullptr); }, "get: NULL key"},
      {"set settings", [] { return kelvor_settings_set(nullptr, "A", "1"); },
       "set: settings are NULL"},
      {"set key", [] { return kelvor_settings_set("{}", nullptr, "1"); },
       "set: key/value must be non-NULL UTF-8"},
      {"remove settings", [] { return kelvor_settings_remove(nullptr, "A"); },
       "remove: settings are NULL"},
      {"remove key", [] { return kelvor_settings_remove("{}", nullptr); }, "remove: NULL key"},
      {"merge base", [] { return kelvor_settings_merge(nullptr, "{}"); },
       "merge base: settings are NULL"},
      {"merge delta", [] { return kelvor_settings_merge("{}", nullptr); },
       "merge delta: settings are NULL"},
      {"scrub settings", [] { return kelvor_scrub("text", nullptr); }, "scrub: settings are NULL"},
      {"fake io routes", [] { return kelvor_fake_io_load(nullptr); }, "fake io: NULL routes"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), KELVOR_E_CONFIG);
    EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
    EXPECT_STREQ(kelvor_last_error(), c.message);
  }
}

TEST_F(NullArguments, ConformanceOfNoRecordIsOneFailure) {
  // A NULL record is not refused: the check ran and found one failure, a
  // report of the single C0 line, with the status 0.
  EXPECT_EQ(kelvor_conformance(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
  EXPECT_STREQ(kelvor_last_error(), "conformance: 1 failure");
  EXPECT_STREQ(kelvor_result(), "FAIL C0   handler is not NULL\n");
  EXPECT_EQ(kelvor_conformance_ex(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(kelvor_result(), "FAIL C0   handler is not NULL\n");
}

TEST_F(NullArguments, QueriesAnswerNotFound) {
  EXPECT_EQ(kelvor_find(nullptr), -1);
  EXPECT_EQ(kelvor_inventory_find(nullptr), -1);
  EXPECT_STREQ(kelvor_inventory_field(0, nullptr), "");
  EXPECT_EQ(kelvor_is_secret_key(nullptr), 0);
  // Queries leave the status alone.
  EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
}

TEST_F(NullArguments, StatedMeanings) {
  // A NULL folder lists the top level: the same request as "".
  ASSERT_EQ(kelvor_fake_io_load(R"({"*":{"code":200,"body":"{\"Items\":[]}"}})"), KELVOR_OK);
  kelvor_set_io(kelvor_fake_io());
  EXPECT_EQ(kelvor_list(k_doc, nullptr), KELVOR_OK) << kelvor_last_error();
  const std::string top = kelvor_fake_io_last_url();
  EXPECT_EQ(kelvor_list(k_doc, ""), KELVOR_OK);
  EXPECT_EQ(top, kelvor_fake_io_last_url());
  EXPECT_EQ(top.find("ParentId"), std::string::npos) << top;

  // NULL removes the transport: the next request fails as with none.
  kelvor_set_io(nullptr);
  EXPECT_EQ(kelvor_list(k_doc, nullptr), KELVOR_E_NETWORK);

  // A NULL value stores JSON null.
  ASSERT_EQ(kelvor_settings_set(R"({"A":"1"})", "A", nullptr), KELVOR_OK);
  EXPECT_STREQ(kelvor_result(), R"({"A":null})");

  // A NULL text scrubs as the empty text.
  ASSERT_EQ(kelvor_scrub(nullptr, R"({"APIKey":"secret"})"), KELVOR_OK);
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_result_len(), 0);
}

TEST_F(NullArguments, ConformanceDefaults) {
  // NULL io, settings, entry and config choose their defaults; NULL options
  // and NULL option members run as kelvor_conformance does.
  const kelvor_handler *h = kelvor_fake_handler(0);
  const int32_t plain = kelvor_conformance(h, nullptr, nullptr, nullptr, nullptr);
  ASSERT_GE(plain, 0) << kelvor_last_error();
  const std::string report = kelvor_result();
  EXPECT_NE(report.find("kelvor conformance v1: JELLYFIN"), std::string::npos) << report;

  EXPECT_EQ(kelvor_conformance_ex(h, nullptr, nullptr, nullptr, nullptr, nullptr), plain);
  EXPECT_EQ(report, kelvor_result());

  kelvor_conformance_options opts{};
  opts.size = sizeof opts;
  EXPECT_EQ(kelvor_conformance_ex(h, nullptr, nullptr, nullptr, nullptr, &opts), plain);
  EXPECT_EQ(report, kelvor_result());
}

}  // namespace
