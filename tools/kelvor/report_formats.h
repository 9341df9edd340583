// The conformance report in the forms a CI reads: the library's text as it
// is, JSON, a JUnit XML test suite and TAP version 14. Every form is built
// from the report text, whose details the library has already scrubbed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor_tool {

enum class report_format { text, json, junit, tap };

// "text", "json", "junit" or "tap", for --format.
const std::vector<std::string> &report_format_names();
report_format report_format_named(const std::string &name);

// One check line: "PASS C1   runtime_type non-empty", "FAIL C6   list(...):
// detail", "SKIP C10  download (not declared)", or the tool's own
// "CRASH: ..." line for a run that did not finish (outcome FAIL).
struct check_line {
  std::string id;
  std::string outcome;  // "PASS", "FAIL" or "SKIP"
  std::string title;
  std::string detail;
  bool has_detail = false;
};

struct parsed_report {
  std::string runtime_type;  // from the header; "" when there is none
  int64_t caps = -1;         // from the header; -1 when there is none
  std::vector<check_line> checks;
  int32_t failures = 0;  // the FAIL lines (a crash line among them)
  int32_t skipped = 0;
};

// Reads a report text line by line; lines of no known form (a line cut
// where the report filled up) are left out.
parsed_report parse_report(const std::string &text);

// The pieces of the output for a run of one or more reports: what comes
// before the first report, each report, and what comes after the last.
// The text form is the report text itself, reports parted by a blank line.
std::string format_head(report_format f, const std::vector<parsed_report> &all);
std::string format_one(report_format f, const parsed_report &r, const std::string &text,
                       size_t index, size_t total);
std::string format_tail(report_format f, size_t total);

}  // namespace kelvor_tool
