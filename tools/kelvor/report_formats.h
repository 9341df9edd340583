// The conformance report in the forms a CI reads: the library's text as it
// is, JSON, a JUnit XML test suite and TAP version 13. Every form is built
// from the report's lines, whose details the library has already scrubbed
// and escaped, and takes its failure count from the library's return value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report_lines.h"

namespace kelvor_tool {

enum class report_format { text, json, junit, tap };

// "text", "json", "junit" or "tap", for --format.
const std::vector<std::string> &report_format_names();
report_format report_format_named(const std::string &name);

// Names of the blocks of a run, in run order: the identity checks, then one
// block per operation.
constexpr int k_block_count = 5;
extern const char *const k_block_names[k_block_count];

struct parsed_report {
  std::string runtime_type;  // from the header; "" when there is none
  int64_t caps = -1;         // from the header; -1 when there is none
  // Check, skip and warning lines, crash lines and the entry of a cut
  // report (id "CUT"), in report order, then a "COUNT" entry (see
  // parse_report).
  std::vector<report_line> checks;
  std::vector<int> block_of;  // the block of each entry of checks
  int32_t failures = 0;       // the library's count (a crash counts one)
  int32_t errors = 0;         // crash lines among the failures
  int32_t skipped = 0;
  int32_t warnings = 0;
  bool cut = false;
  // Measured by the tool: when the run started (UTC, "2026-12-25T23:40:00"),
  // how long it took, the time the handler spent in each block's calls, and
  // what the handler wrote on standard output and error (scrubbed).
  std::string timestamp;
  double seconds = 0;
  double block_seconds[k_block_count] = {};
  std::string captured;
};

// Reads a report text with the failure count the library returned for it.
// A report with a header and no footer (cut by a library that wrote no cut
// footer) gets a failing "CUT" entry too, and never counts as passed; a
// count with no failing line to show for it gets a failing "COUNT" entry.
parsed_report parse_report(const std::string &text, int32_t failures);

// The pieces of the output for a run of one or more reports: what comes
// before the first report, each report, and what comes after the last.
// The text form is the report text itself, reports parted by a blank line.
// TAP says version 13, which every reader knows, unless 14 is asked for
// (the test points are the same; 14 names the subtest form in use).
std::string format_head(report_format f, const std::vector<parsed_report> &all,
                        int tap_version = 13);
std::string format_one(report_format f, const parsed_report &r, const std::string &text,
                       size_t index, size_t total);
std::string format_tail(report_format f, size_t total);

}  // namespace kelvor_tool
