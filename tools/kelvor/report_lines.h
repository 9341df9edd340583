// The lines of a conformance report, read by one parser for every use: the
// format converters and the report of a run that did not finish; and the two
// lines the tool writes itself into such a report (its CRASH line and its
// footer, and the line of a block the time bound kept from running), so the
// tool's part of the grammar has this one home.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor_tool {

enum class line_kind {
  header,  // "kelvor conformance v1: TYPE caps=0x23"
  check,   // "PASS C1   text" or "FAIL C6   text: detail"
  skip,    // "SKIP C10  reason"
  warn,    // "WARN C1   text" (not a failure)
  crash,   // the tool's "CRASH: ..." line for a run that did not finish
  footer,  // "PASS: 0 failures", "FAIL: 2 failures"
  cut,     // "FAIL: report cut at 65535 bytes; 2 failures"
  other,   // a line of no known form
};

struct report_line {
  line_kind kind = line_kind::other;
  std::string verdict;  // "PASS", "FAIL", "SKIP" or "WARN"; "FAIL" for crash and cut
  std::string id;       // the check id; "CRASH" or "CUT" for those lines
  std::string title;    // the check text, the skip reason, or what the crash/cut line says
  std::string detail;
  bool has_detail = false;
  std::string runtime_type;  // header
  int64_t caps = -1;         // header
  int64_t failures = -1;     // footer and cut: the count they state
};

// Reads one line (without its line feed).
report_line read_report_line(std::string_view line);

// The complete lines of a report text, each without its line feed; a last
// line without one (cut where the report filled up) is left out.
std::vector<std::string> report_lines_of(std::string_view text);

// The tool's "CRASH: WHAT" line, with its line feed.
std::string crash_report_line(std::string_view what);

// The tool's line for a block that did not run because the run reached its
// time bound: "FAIL C5   list checks not run: the run reached its
// --run-timeout of 120 s", with its line feed (id: the block's first check).
std::string not_run_report_line(std::string_view id, std::string_view block, double run_s);

// The footer of a report the tool put together: "FAIL: N failures", or after
// a cut "FAIL: report cut at ...; N failures" (cut the text the cut line
// stated), with its line feed; "PASS" only for no failure and no cut.
std::string footer_report_line(int64_t failures, std::string_view cut);

// A check, skip or warning line: one that stands for a check of the run.
inline bool is_check_kind(line_kind k) {
  return k == line_kind::check || k == line_kind::skip || k == line_kind::warn;
}

}  // namespace kelvor_tool
