// The conformance runner with each of its allocations (and those of the
// handler it drives) refused in turn. A run that could not get memory may
// judge differently (the runner counts an operation without a buffer as
// E_NOTSUPPORTED), so its report is held to its format and to its own count
// rather than to the report of the run without failures.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/registry.h"
#include "inject.h"
#include "routes.h"
#include "test_handler.h"

namespace {

using rel::route;
using rel::scenario;

// Empty when the report is well formed and holds exactly `failures` FAIL
// lines and its footer agrees.
std::string report_problem(const std::string &report, int32_t failures) {
  static const std::regex header(R"(kelvor conformance v1: .* caps=0x[0-9a-f]+)");
  static const std::regex check(R"((PASS|FAIL) C(\d|1[0-5]) {1,2} .+)");
  static const std::regex skip(R"((SKIP|WARN) C(\d|1[0-5]) {1,2} .+)");
  static const std::regex footer(R"((PASS|FAIL): \d+ failures?)");
  std::istringstream in(report);
  std::string line;
  int fails = 0;
  int n = 0;
  std::string last;
  while (std::getline(in, line)) {
    ++n;
    if (n == 1) {
      if (!std::regex_match(line, header)) return "bad header: " + line;
      continue;
    }
    last = line;
    if (std::regex_match(line, check)) {
      if (line.rfind("FAIL ", 0) == 0) ++fails;
    } else if (!std::regex_match(line, skip) && !std::regex_match(line, footer)) {
      return "bad line: " + line;
    }
  }
  if (fails != failures)
    return "FAIL lines " + std::to_string(fails) + " != " + std::to_string(failures);
  std::string want = std::string(failures == 0 ? "PASS" : "FAIL") + ": " +
                     std::to_string(failures) + " failure" + (failures == 1 ? "" : "s");
  if (last != want) return "footer '" + last + "' != '" + want + "'";
  if (report.empty() || report.back() != '\n') return "last line not ended";
  return "";
}

// Outcomes other than the normal one: no report buffer ("out of memory",
// the result untouched), or a run whose report is consistent with its count
// (stored, or the result untouched when storing it failed).
std::string judge_other(const rel::outcome &o, const char *prev) {
  if (o.rc == KELVOR_E_CONFIG) {
    if (o.code != KELVOR_E_CONFIG || o.error != "out of memory") return "unexpected failure";
    if (kelvor_result() != prev) return "a failed run changed the result";
    return "";
  }
  if (o.rc < 0) return "unexpected return value";
  if (o.code != 0) return "status not 0 after a run";
  std::string want =
      o.rc == 0 ? "" : "conformance: " + std::to_string(o.rc) + " failure" + (o.rc == 1 ? "" : "s");
  if (o.error != want) return "error text '" + o.error + "' != '" + want + "'";
  if (kelvor_result() == prev) return "";  // storing the report failed
  return report_problem(o.result, o.rc);
}

const std::string k_jf_settings = std::string("{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"") +
                                  rel::k_jf_base + "\",\"ServerUrl\":\"10.0.0.5\",\"APIKey\":\"" +
                                  rel::k_jf_key + "\"}";

std::string jf_routes() {
  std::string base = rel::k_jf_base;
  return rel::routes_json(
      {{base + "/System/Info/Public", 200, "{\"Version\":\"10.9.1\"}"},
       {base + "/UserViews?ApiKey=" + rel::k_jf_key, 200,
        "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true}]}"},
       {base + "/Items?ParentId=f1&Fields=MediaSources&ApiKey=" + rel::k_jf_key, 200,
        "{\"Items\":[{\"Name\":\"Clip\",\"Id\":\"c2\",\"MediaSources\":[{\"Size\":42}]}]}"},
       {"*", 404, ""}});
}

TEST(ConformanceInjection, BuiltinAndMirrorAndTestHandlers) {
  static const std::string routes = jf_routes();
  auto judge_normal = [](const rel::outcome &o) -> std::string {
    if (o.rc < 0) return "";
    return report_problem(o.result, o.rc);
  };
  const std::vector<scenario> all = {
      {"conformance of the Jellyfin client",
       [] { ASSERT_EQ(kelvor_fake_io_load(routes.c_str()), 0); },
       [] {
         return kelvor_conformance(kelvor_fake_handler(0), kelvor_fake_io(), k_jf_settings.c_str(),
                                   "{\"id\":\"f1\"}", nullptr);
       },
       rel::frame::keeps,
       {},
       judge_normal,
       0,
       judge_other,
       false},
      {"conformance of a mirror",
       [] { ASSERT_EQ(kelvor_legacy_mirror_register(0), 29); },
       [] {
         return kelvor_conformance(kelvor__registry_at(kelvor_find("JELLYFIN")), nullptr, nullptr,
                                   nullptr, nullptr);
       },
       rel::frame::keeps,
       {},
       judge_normal,
       3,
       judge_other,
       false},
      {"conformance of no handler",
       [] {},
       [] { return kelvor_conformance(nullptr, nullptr, nullptr, nullptr, nullptr); },
       rel::frame::keeps,
       {},
       {},
       1,
       judge_other,
       false},
      {"conformance of a test handler",
       [] {
         rel::set_answers({0, "{\"KelvorConformanceUnknown\":\"keep-me\"}"},
                          {0, "[{\"name\":\"a\",\"path\":\"/a\",\"folder\":false,\"size\":-1}]"},
                          {0, "{\"url\":\"u\"}"}, {0, "{\"InstantURL\":\"v\"}"});
       },
       [] {
         static const kelvor_handler h = {"ALLDEBRID", 0x27,          rel::t_validate,
                                          rel::t_list, rel::t_stream, rel::t_download};
         return kelvor_conformance(&h, kelvor_fake_io(), "{\"APIKey\":\"sekret-value-1\"}", "{}",
                                   "{}");
       },
       rel::frame::keeps,
       {},
       judge_normal,
       rel::k_any_status,
       judge_other,
       false},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

}  // namespace
