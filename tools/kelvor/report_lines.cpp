// The one parser of conformance report lines, and the tool's writer of
// its own CRASH and footer lines (see report_lines.h).
#include "report_lines.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvor_tool {
namespace {

constexpr std::string_view k_header = "kelvor conformance v";
constexpr std::string_view k_crash = "CRASH: ";
constexpr std::string_view k_cut = "report cut at ";

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A decimal count at the start of s, with the rest after it; -1 without one.
int64_t leading_count(std::string_view s, std::string_view &rest) {
  size_t n = 0;
  while (n < s.size() && n < 18 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return -1;
  rest = s.substr(n);
  return std::strtoll(std::string(s.substr(0, n)).c_str(), nullptr, 10);
}

// "N failure" or "N failures", the whole of s.
int64_t failure_count(std::string_view s) {
  std::string_view rest;
  int64_t n = leading_count(s, rest);
  if (n < 0) return -1;
  return rest == (n == 1 ? " failure" : " failures") ? n : -1;
}

// "kelvor conformance v1: TYPE caps=0x23": the runtime type is everything
// between the first ": " and the last " caps=0x".
bool read_header(std::string_view line, report_line &r) {
  if (!starts_with(line, k_header)) return false;
  size_t colon = line.find(": ");
  size_t caps = line.rfind(" caps=0x");
  if (colon == std::string_view::npos || caps == std::string_view::npos || caps < colon + 2)
    return false;
  std::string digits(line.substr(caps + 8));
  char *end = nullptr;
  long long v = std::strtoll(digits.c_str(), &end, 16);
  if (digits.empty() || *end != '\0') return false;
  r.kind = line_kind::header;
  r.runtime_type = std::string(line.substr(colon + 2, caps - colon - 2));
  r.caps = v;
  return true;
}

// "PASS: 0 failures" or "FAIL: report cut at 65535 bytes; 2 failures".
bool read_footer(std::string_view line, report_line &r) {
  if (!starts_with(line, "PASS: ") && !starts_with(line, "FAIL: ")) return false;
  std::string_view rest = line.substr(6);
  r.verdict = std::string(line.substr(0, 4));
  if (starts_with(rest, k_cut) && r.verdict == "FAIL") {
    size_t semi = rest.find("; ");
    if (semi == std::string_view::npos) return false;
    r.failures = failure_count(rest.substr(semi + 2));
    if (r.failures < 0) return false;
    r.kind = line_kind::cut;
    r.id = "CUT";
    r.title = std::string(rest.substr(0, semi));
    return true;
  }
  r.failures = failure_count(rest);
  if (r.failures < 0) return false;
  r.kind = line_kind::footer;
  return true;
}

// "VERD ID   TEXT[: DETAIL]": the id is padded to four columns and followed
// by one blank; skip and warning lines have no detail (the text is all).
bool read_check(std::string_view line, report_line &r) {
  if (line.size() < 7 || line[4] != ' ') return false;
  std::string_view verdict = line.substr(0, 4);
  line_kind kind = verdict == "SKIP"                        ? line_kind::skip
                   : verdict == "WARN"                      ? line_kind::warn
                   : verdict == "PASS" || verdict == "FAIL" ? line_kind::check
                                                            : line_kind::other;
  if (kind == line_kind::other) return false;
  size_t id_end = line.find(' ', 5);
  if (id_end == std::string_view::npos || id_end == 5) return false;
  std::string_view id = line.substr(5, id_end - 5);
  size_t text_at = 5 + std::max<size_t>(4, id.size()) + 1;
  if (text_at > line.size()) return false;
  std::string_view rest = line.substr(text_at);
  size_t sep = kind == line_kind::check ? rest.find(": ") : std::string_view::npos;
  r.kind = kind;
  r.verdict = std::string(verdict);
  r.id = std::string(id);
  r.title = std::string(rest.substr(0, sep));
  r.has_detail = sep != std::string_view::npos;
  if (r.has_detail) r.detail = std::string(rest.substr(sep + 2));
  return true;
}

}  // namespace

report_line read_report_line(std::string_view line) {
  report_line r;
  if (read_header(line, r) || read_footer(line, r)) return r;
  if (starts_with(line, k_crash)) {
    r.kind = line_kind::crash;
    r.verdict = "FAIL";
    r.id = "CRASH";
    r.title = std::string(line.substr(k_crash.size()));
    return r;
  }
  if (read_check(line, r)) return r;
  return report_line{};
}

std::string crash_report_line(std::string_view what) {
  return std::string(k_crash) + std::string(what) + "\n";
}

std::string not_run_report_line(std::string_view id, std::string_view block, double run_s) {
  char line[160];
  std::snprintf(line, sizeof line,
                "FAIL %-4.*s %.*s checks not run: the run reached its --run-timeout of %g s\n",
                static_cast<int>(id.size()), id.data(), static_cast<int>(block.size()),
                block.data(), run_s);
  return line;
}

std::string footer_report_line(int64_t failures, std::string_view cut) {
  std::string line = failures == 0 && cut.empty() ? "PASS: " : "FAIL: ";
  if (!cut.empty()) line += std::string(cut) + "; ";
  return line + std::to_string(failures) + (failures == 1 ? " failure\n" : " failures\n");
}

std::vector<std::string> report_lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.emplace_back(text.substr(start, nl - start));
  return lines;
}

}  // namespace kelvor_tool
