// --handler-lib: an author's record from a real shared library, checked by
// the conformance runner and reached by dispatch, with one copy of the
// library's state in the process; and the reports in their CI formats.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tool_test::lines_of;
using tool_test::run_tool;
using tool_test::temp_with;
using tool_test::tool_run;

const std::string k_probe = KELVOR_PROBE_HANDLER;

// Items of the probe's list: what it read from the library after one
// request through the transport it was given.
constexpr char k_routes[] = R"({"http://probe.home.arpa/probe":{"code":200,"body":"ok"}})";
constexpr char k_settings[] = R"({"RuntimeType":"SMB2","ServerUrl":"http://probe.home.arpa"})";

TEST(HandlerLib, DispatchReachesTheAuthorsRecordAndOneLibraryState) {
  // The probe's list asks the library for the fixture transport's counters:
  // it sees its own request, so the tool and the probe share one library.
  tool_run r = run_tool({"list", "--handler-lib", k_probe, "-s", k_settings, "--routes", k_routes});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[{\"name\":\"calls=1\",\"path\":\"/a\"},{\"name\":\"last=same\",\"path\":\"/b\"}]\n");

  // The author's record is registered before the built-in ones: a record of
  // an existing runtime type comes first.
  tool_run route = run_tool({"route", "--handler-lib", k_probe, "--symbol", "probe_jellyfin_entry",
                             "-s", "{\"RuntimeType\":\"JELLYFIN\"}"});
  EXPECT_EQ(route.status, 0) << route.err;
  EXPECT_EQ(route.out,
            "{\"runtime_type\":\"JELLYFIN\",\"matched\":\"JELLYFIN\",\"alias\":false,"
            "\"handlers\":[0,3]}\n");
  tool_run validate =
      run_tool({"validate", "--handler-lib", k_probe, "--symbol", "probe_jellyfin_entry",
                "--id-seed", "1", "-s", "{\"RuntimeType\":\"JELLYFIN\"}"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  EXPECT_NE(validate.out.find("\"Probe\":\"yes\""), std::string::npos) << validate.out;
  // stream-url and download reach it too, before the built-in client (which
  // would fail here: no transport).
  const std::vector<std::string> probe = {
      "--handler-lib",        k_probe, "--symbol",
      "probe_jellyfin_entry", "-s",    "{\"RuntimeType\":\"JELLYFIN\"}"};
  const struct {
    std::vector<std::string> args;
    std::string out;
  } answers[] = {
      {{"stream-url", "-e", "{}"}, "{\"url\":\"http://probe.home.arpa/play\"}\n"},
      {{"download", "-c", "{}"}, "{\"InstantURL\":\"http://probe.home.arpa/file\"}\n"},
  };
  for (const auto &a : answers) {
    std::vector<std::string> args = a.args;
    args.insert(args.end(), probe.begin(), probe.end());
    tool_run run = run_tool(args);
    EXPECT_EQ(run.status, 0) << a.args[0] << " " << run.err;
    EXPECT_EQ(run.out, a.out) << a.args[0];
  }
}

TEST(HandlerLib, ConformanceOnTheProbeSeesTheSameState) {
  tool_run r =
      run_tool({"conformance", "--handler-lib", k_probe, "-s", k_settings, "--routes", k_routes});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.rfind("kelvor conformance v1: SMB2 caps=0x1\n", 0), 0u) << r.out;
  // The runner's lists pass through its transport to the fixture one: the
  // list of the missing folder is the third request the probe sees counted.
  EXPECT_NE(r.out.find("PASS C5   list(\"\") OK with the fixture transport\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL C6   list(missing folder) => an error, never OK: "
                       "[{\"name\":\"calls=3\",\"path\":\"/a\"},"
                       "{\"name\":\"last=same\",\"path\":\"/b\"}]\n"),
            std::string::npos)
      << r.out;
}

TEST(HandlerLib, ACrashKeepsWhatTheHandlerPrintedOnce) {
  // Standard output and error are files here, fully buffered: the
  // handler's lines come out once each on standard error, from the run
  // that crashed and not from the replays that find the completed checks;
  // standard output holds the report alone.
  tool_run r = run_tool({"conformance", "--handler-lib", k_probe, "--symbol", "probe_chatty_entry",
                         "-s", "{\"RuntimeType\":\"FTP\"}"});
  EXPECT_EQ(r.status, 1) << r.err;
  // An emulated run (a cross build's tests) adds the emulator's own note of
  // the signal; only the handler's lines are counted.
  std::vector<std::string> printed;
  for (const std::string &line : lines_of(r.err))
    if (line.rfind("qemu: ", 0) != 0) printed.push_back(line);
  ASSERT_GE(printed.size(), 1u) << r.err;
  for (size_t i = 0; i < printed.size(); ++i)
    EXPECT_EQ(printed[i], "chatty validate " + std::to_string(i + 1)) << r.err;

  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GT(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "kelvor conformance v1: FTP caps=0x21") << r.out;
  // The check lines before the crash, the crash line naming the call, then
  // the blocks after list, run afresh (neither is declared), and one footer.
  size_t crash = 1;
  size_t failed = 0;
  for (; crash < lines.size() && lines[crash].rfind("CRASH: ", 0) != 0; ++crash) {
    EXPECT_TRUE(lines[crash].rfind("PASS ", 0) == 0 || lines[crash].rfind("FAIL ", 0) == 0 ||
                lines[crash].rfind("SKIP ", 0) == 0)
        << lines[crash];
    if (lines[crash].rfind("FAIL ", 0) == 0) ++failed;
  }
  ASSERT_LT(crash, lines.size()) << r.out;
  EXPECT_GT(crash, 1u);
  EXPECT_EQ(lines[crash],
            "CRASH: handler terminated by signal 6 (Aborted) in list(\"\") with cap "
            "262144 after " +
                std::to_string(crash - 1) + " checks");
  EXPECT_NE(std::find(lines.begin() + crash, lines.end(), "SKIP C10  stream_url (not declared)"),
            lines.end())
      << r.out;
  EXPECT_NE(std::find(lines.begin() + crash, lines.end(), "SKIP C10  download (not declared)"),
            lines.end())
      << r.out;
  EXPECT_EQ(lines.back(),
            "FAIL: " + std::to_string(failed + 1) + (failed == 0 ? " failure" : " failures"));
}

TEST(HandlerLib, LibrariesTheToolCannotUse) {
  struct bad_case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string missing = "/nonexistent/libnothing.so";
  const std::vector<bad_case> cases = {
      {{"conformance", "--handler-lib", missing},
       2,
       "kelvor: --handler-lib: cannot load " + missing + ": " + missing +
           ": cannot open shared object file: No such file or directory\n"},
      {{"validate", "--handler-lib", k_probe, "--symbol", "no_such_entry", "-s", "{}"},
       2,
       "kelvor: --handler-lib: " + k_probe + " has no entry function 'no_such_entry'"},
      {{"conformance", "--handler-lib", k_probe, "--symbol", "probe_null_entry"},
       2,
       "kelvor: --handler-lib: probe_null_entry() in " + k_probe +
           " returned NULL instead of a handler record\n"},
      // Registration refuses the record: the library's message, exit 1.
      {{"list", "--handler-lib", k_probe, "--symbol", "probe_bad_entry", "-s", "{}"},
       1,
       "kelvor: register: runtime_type must be 1-64 printable non-space bytes (E_CONFIG)\n"},
      {{"conformance", "--handler", "jellyfin", "--handler-lib", k_probe},
       2,
       "kelvor: --handler and --handler-lib exclude each other\n"},
      {{"conformance", "--symbol", "x"}, 2, "kelvor: --symbol requires --handler-lib"},
  };
  for (const bad_case &c : cases) {
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Formats, DetailsOfAnyBytesStayWellFormed) {
  const std::vector<std::string> run = {"conformance", "--handler-lib", k_probe, "--symbol",
                                        "probe_messy_entry"};
  auto with = [&](const char *format) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--format", format});
    return run_tool(args);
  };
  tool_run text = with("text");
  EXPECT_EQ(text.status, 1);
  // The library escapes the handler's backslashes and control bytes and
  // the byte that is no UTF-8.
  EXPECT_NE(text.out.find("FAIL C3   validate OK with the fixture transport: {\"error\":\"<b>bad "
                          "& \\\\\"wrong\\\\\"</b>]]>\\x01 \\xFF\"}\n"),
            std::string::npos)
      << text.out;

  tool_run junit = with("junit");
  EXPECT_EQ(junit.status, 1);
  std::string file = temp_with(junit.out);
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0) << junit.out;
  std::remove(file.c_str());
  EXPECT_NE(junit.out.find("&lt;b&gt;bad &amp; \\\\&quot;wrong\\\\&quot;&lt;/b&gt;]]&gt;\\x01 "
                           "\\xFF"),
            std::string::npos)
      << junit.out;

  tool_run json = with("json");
  EXPECT_EQ(json.status, 1);
  yyjson_doc *doc = yyjson_read(json.out.data(), json.out.size(), 0);
  ASSERT_NE(doc, nullptr) << json.out;
  yyjson_val *root = yyjson_doc_get_root(doc);
  EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(root, "runtime_type")), "WebDAV");
  EXPECT_EQ(yyjson_get_int(yyjson_obj_get(root, "caps")), 0x20);
  yyjson_val *checks = yyjson_obj_get(root, "checks");
  size_t failures = 0;
  size_t i, max;
  yyjson_val *c;
  yyjson_arr_foreach(checks, i, max, c) {
    if (std::string(yyjson_get_str(yyjson_obj_get(c, "outcome"))) != "FAIL") continue;
    ++failures;
    if (std::string(yyjson_get_str(yyjson_obj_get(c, "id"))) == "C3") {
      EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(c, "detail")),
                   "{\"error\":\"<b>bad & \\\\\"wrong\\\\\"</b>]]>\\x01 \\xFF\"}");
    }
  }
  EXPECT_EQ(static_cast<int64_t>(failures), yyjson_get_int(yyjson_obj_get(root, "failures")));
  EXPECT_GT(failures, 0u);
  yyjson_doc_free(doc);

  // A detail cannot open a TAP directive or break its line.
  tool_run tap = with("tap");
  EXPECT_EQ(tap.status, 1);
  if (std::optional<tool_test::tap_counts> counts = tool_test::tap_parser_counts(tap.out)) {
    EXPECT_FALSE(counts->ok) << tap.out;
    EXPECT_EQ(counts->todo, 0) << tap.out;
    EXPECT_EQ(static_cast<int64_t>(counts->fail), static_cast<int64_t>(failures)) << tap.out;
  }
  EXPECT_NE(tap.out.find("not ok 5 - C3 validate OK with the fixture transport\n  ---\n  detail: "
                         "\"{\\\"error\\\":"),
            std::string::npos)
      << tap.out;
}

TEST(Formats, BothBuiltInClientsInOneDocument) {
  tool_run json = run_tool({"conformance", "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  yyjson_doc *doc = yyjson_read(json.out.data(), json.out.size(), 0);
  ASSERT_NE(doc, nullptr) << json.out;
  yyjson_val *root = yyjson_doc_get_root(doc);
  ASSERT_TRUE(yyjson_is_arr(root));
  ASSERT_EQ(yyjson_arr_size(root), 2u);
  EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(yyjson_arr_get(root, 1), "runtime_type")),
               "ALLDEBRID");
  yyjson_doc_free(doc);

  tool_run junit = run_tool({"conformance", "--format", "junit"});
  std::string file = temp_with(junit.out);
  EXPECT_EQ(
      std::system(("test \"$(xmllint --xpath 'count(//testsuite)' " + file + ")\" = 2").c_str()), 0)
      << junit.out;
  std::remove(file.c_str());

  tool_run tap = run_tool({"conformance", "--format", "tap"});
  EXPECT_EQ(tap.out.rfind("TAP version 13\n1..2\n# Subtest: JELLYFIN\n    1..", 0), 0u) << tap.out;
  EXPECT_NE(tap.out.find("\nok 1 - JELLYFIN\n# Subtest: ALLDEBRID\n"), std::string::npos);
  EXPECT_NE(tap.out.find("\nok 2 - ALLDEBRID\n"), std::string::npos);
  // node's tap-parser reads the two subtests as two passing points.
  if (std::optional<tool_test::tap_counts> counts = tool_test::tap_parser_counts(tap.out)) {
    EXPECT_TRUE(counts->ok) << tap.out;
    EXPECT_EQ(counts->count, 2);
    EXPECT_EQ(counts->plan, 2);
    EXPECT_EQ(counts->pass, 2);
  }
}

}  // namespace
