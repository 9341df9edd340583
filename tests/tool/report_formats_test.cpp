// The report converters on reports the tool cannot provoke from a handler:
// a report the library cut at its size limit, one that lost its footer,
// and a count the library returned beyond the lines. Each form is fed to
// its reader.
#include "report_formats.h"
#include "report_lines.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "run_tool.h"

namespace {

using namespace kelvor_tool;

std::string reader_says(const std::string &text, const std::string &command, int *status) {
  std::string name = tool_test::temp_with(text);
  EXPECT_NE(name, "");
  std::string cmd = command + " " + name + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = p != nullptr ? pclose(p) : -1;
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::remove(name.c_str());
  return out;
}

std::string whole(report_format f, const parsed_report &r, const std::string &text) {
  return format_head(f, {r}) + format_one(f, r, text, 0, 1) + format_tail(f, 1) + "\n";
}

// node's tap-parser (where installed) reads the TAP as failed, with this
// many failing test points.
void expect_tap_parser_fails(const std::string &tap, int failing) {
  std::optional<tool_test::tap_counts> counts = tool_test::tap_parser_counts(tap);
  if (!counts) return;
  EXPECT_FALSE(counts->ok) << tap;
  EXPECT_EQ(counts->fail, failing) << tap;
  EXPECT_EQ(counts->count, counts->plan) << tap;
  EXPECT_EQ(counts->todo, 0) << tap;
}

TEST(ReportFormats, ACutReportIsNeverGreen) {
  const std::string header = "kelvor conformance v1: FTP caps=0x23\n";
  const struct {
    std::string text;
    int32_t failures;
    int lines_failed;  // failing entries the converters show
  } cases[] = {
      // The cut itself is the only failure the library counted.
      {header + "PASS C1   runtime_type non-empty\nFAIL: report cut at 65535 bytes; 1 failure\n", 1,
       1},
      // Two failures whose lines were lost, and the cut.
      {header + "PASS C1   runtime_type non-empty\nFAIL: report cut at 65535 bytes; 3 failures\n",
       3, 1},
      // A report that stops mid-line, with no footer at all.
      {header + "PASS C1   runtime_type non-empty\nFAIL C7   list under HTTP 50", 0, 1},
  };
  for (const auto &c : cases) {
    parsed_report r = parse_report(c.text, c.failures);
    EXPECT_TRUE(r.cut) << c.text;
    EXPECT_GE(r.failures, 1) << c.text;
    EXPECT_EQ(r.checks.back().id, "CUT");
    EXPECT_EQ(r.checks.back().verdict, "FAIL");
    int status = 0;
    std::string said =
        reader_says(whole(report_format::json, r, c.text),
                    "jq -e '.result == \"FAIL\" and .cut and .failures >= 1'", &status);
    EXPECT_EQ(status, 0) << said;
    said = reader_says(whole(report_format::junit, r, c.text),
                       std::string("xmllint --noout --schema ") + KELVOR_JUNIT_SCHEMA, &status);
    EXPECT_EQ(status, 0) << said;
    said = reader_says(whole(report_format::junit, r, c.text),
                       "xmllint --xpath 'string(/testsuites/@failures)'", &status);
    EXPECT_EQ(said, std::to_string(r.failures) + "\n");
    said = reader_says(whole(report_format::tap, r, c.text), "prove --exec cat", &status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("Failed " + std::to_string(c.lines_failed) + "/"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Parse errors"), std::string::npos) << said;
    expect_tap_parser_fails(whole(report_format::tap, r, c.text), c.lines_failed);
  }
}

TEST(ReportFormats, TheLibrarysCountDecidesNotTheLines) {
  // A failure the lines do not show (a crash line aside) still fails every form.
  const std::string text =
      "kelvor conformance v1: FTP caps=0x23\nPASS C1   runtime_type non-empty\n"
      "FAIL: 2 failures\n";
  parsed_report r = parse_report(text, 2);
  EXPECT_FALSE(r.cut);
  EXPECT_EQ(r.failures, 2);
  int status = 0;
  std::string said =
      reader_says(whole(report_format::json, r, text), "jq -e '.failures == 2'", &status);
  EXPECT_EQ(status, 0) << said;
  said = reader_says(whole(report_format::tap, r, text), "prove --exec cat", &status);
  EXPECT_EQ(status, 1) << said;
  expect_tap_parser_fails(whole(report_format::tap, r, text), 1);
  // JUnit shows it as a failing test case too, as a reader that counts the
  // cases (not the suite's attributes) sees it.
  said = reader_says(whole(report_format::junit, r, text),
                     "xmllint --xpath 'count(//testcase/failure)'", &status);
  EXPECT_EQ(said, "1\n");
  said = reader_says(whole(report_format::junit, r, text),
                     std::string("xmllint --noout --schema ") + KELVOR_JUNIT_SCHEMA, &status);
  EXPECT_EQ(status, 0) << said;
  said = reader_says(whole(report_format::json, r, text),
                     "jq -e '[.checks[] | select(.outcome == \"FAIL\")] | length == 1'", &status);
  EXPECT_EQ(status, 0) << said;
  // A warning is shown and counts nothing.
  const std::string warned =
      "kelvor conformance v1: JELLYFIN caps=0x23\nWARN C1   runtime_type "
      "JELLYFIN is a built-in type\nPASS: 0 failures\n";
  parsed_report w = parse_report(warned, 0);
  EXPECT_EQ(w.warnings, 1);
  said = reader_says(whole(report_format::tap, w, warned), "prove --exec cat", &status);
  EXPECT_EQ(status, 0) << said;
  said = reader_says(whole(report_format::junit, w, warned),
                     std::string("xmllint --noout --schema ") + KELVOR_JUNIT_SCHEMA, &status);
  EXPECT_EQ(status, 0) << said;
}

// The lines the tool writes itself read back through the one parser as the
// kind and count they state.
TEST(ReportFormats, TheToolsOwnLinesReadBack) {
  struct row {
    int64_t failures;
    const char *cut;
    const char *line;
    line_kind kind;
  };
  const row rows[] = {
      {0, "", "PASS: 0 failures\n", line_kind::footer},
      {1, "", "FAIL: 1 failure\n", line_kind::footer},
      {3, "", "FAIL: 3 failures\n", line_kind::footer},
      {2, "report cut at 65535 bytes", "FAIL: report cut at 65535 bytes; 2 failures\n",
       line_kind::cut},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.line);
    const std::string line = footer_report_line(r.failures, r.cut);
    EXPECT_EQ(line, r.line);
    const report_line read = read_report_line(line.substr(0, line.size() - 1));
    EXPECT_EQ(read.kind, r.kind);
    EXPECT_EQ(read.failures, r.failures);
  }
  const std::string crash = crash_report_line("signal 11 (SIGSEGV) in list(\"\") after 4 checks");
  EXPECT_EQ(crash, "CRASH: signal 11 (SIGSEGV) in list(\"\") after 4 checks\n");
  const report_line read = read_report_line(crash.substr(0, crash.size() - 1));
  EXPECT_EQ(read.kind, line_kind::crash);
  EXPECT_EQ(read.verdict, "FAIL");
  EXPECT_EQ(read.title, "signal 11 (SIGSEGV) in list(\"\") after 4 checks");
}

}  // namespace
