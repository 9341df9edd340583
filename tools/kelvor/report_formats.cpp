// Converting the conformance report text into JSON, JUnit XML and TAP.
#include "report_formats.h"

#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "output.h"
#include "shared/utf8_sequence.h"

namespace kelvor_tool {
namespace {

// Turns the text of a conformance report into entries and writes those out as JSON, JUnit XML, TAP
// or the text itself. parse_report reads the lines, gives each entry a block and adds failing
// entries where the text alone would look better than the library's count. The output is then
// built from format_head, one format_one per report and format_tail, which must agree on the
// number of reports. Timings, the timestamp and captured output are not set by parse_report, so
// they have to be filled in before the JUnit form is made.
bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// The block a report entry belongs to: named by its text when that starts
// with an operation's name, else by its id, else the block of the entry
// before it.
int block_of_line(const report_line &c, int current) {
  // Block 0 is left out of the name search and is reached only through an id or as the current
  // block. The name must be followed by "(" or a space, so "list(" matches and "listing" does not.
  for (int b = k_block_count - 1; b > 0; --b) {
    std::string name = k_block_names[b];
    if (starts_with(c.title, (name + "(").c_str()) || starts_with(c.title, (name + " ").c_str()))
      return b;
  }
  // Consulted only when the title named no operation. An id missing here, such as C9, stays in the
  // block of the entry before it.
  static constexpr struct {
    const char *id;
    int block;
  } k_ids[] = {{"C1", 0}, {"C2", 0}, {"C3", 1}, {"C4", 1}, {"C5", 2},
               {"C6", 2}, {"C7", 2}, {"C8", 2}, {"C12", 2}};
  for (const auto &e : k_ids)
    if (c.id == e.id) return e.block;
  return current;
}

// ---- Text hygiene -------------------------------------------------------------

// The text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, so that JSON and XML writers get text they can carry.
std::string valid_utf8(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  for (size_t i = 0; i < s.size();) {
    size_t n = kelvor::utf8_sequence_length(p + i, s.size() - i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Character data and attribute values of XML 1.0: markup characters as
// entities, control characters XML cannot hold as U+FFFD.
std::string xml_escape(const std::string &raw) {
  // Repairing the encoding first means that every byte from 0x80 up belongs to a valid sequence
  // and can be copied as it is below.
  std::string s = valid_utf8(raw);
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Written as character references because an XML parser turns a literal tab or line break in
      // an attribute value into a space.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += "\xEF\xBF\xBD";
        else
          out += ch;
    }
  }
  return out;
}

// A TAP description: "#" starts a directive and "\" escapes, so both are
// escaped; the text stays on one line.
std::string tap_escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '#' || c == '\\') out += '\\';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out;
}

std::string caps_hex(int64_t caps) {
  char buf[32];
  // The callers pass only values from 0 up; 26 becomes 0x1a.
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<long long>(caps));
  return buf;
}

std::string check_name(const report_line &c) { return c.id + " " + c.title; }

// ---- JSON -------------------------------------------------------------------

struct mut_doc_free {
  // Frees the document on every way out of report_json, the exceptions included.
  void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};

yyjson_mut_val *json_text(yyjson_mut_doc *d, const std::string &s) {
  // Copies the bytes into the document. Callers pass temporaries from valid_utf8, which are gone
  // before the document is written.
  return yyjson_mut_strncpy(d, s.data(), s.size());
}

std::string report_json(const parsed_report &r) {
  std::unique_ptr<yyjson_mut_doc, mut_doc_free> doc(yyjson_mut_doc_new(nullptr));
  if (!doc) throw std::bad_alloc();
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *root = yyjson_mut_obj(d);
  yyjson_mut_doc_set_root(d, root);
  yyjson_mut_obj_add_val(d, root, "runtime_type", json_text(d, valid_utf8(r.runtime_type)));
  // A negative value stands for no known caps, and becomes null here so that readers cannot take
  // it for a real bit set.
  if (r.caps >= 0)
    yyjson_mut_obj_add_int(d, root, "caps", r.caps);
  else
    yyjson_mut_obj_add_null(d, root, "caps");
  yyjson_mut_val *checks = yyjson_mut_arr(d);
  for (const report_line &c : r.checks) {
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(d, checks);
    yyjson_mut_obj_add_val(d, o, "id", json_text(d, c.id));
    yyjson_mut_obj_add_val(d, o, "outcome", json_text(d, c.verdict));
    yyjson_mut_obj_add_val(d, o, "title", json_text(d, valid_utf8(c.title)));
    if (c.has_detail)
      yyjson_mut_obj_add_val(d, o, "detail", json_text(d, valid_utf8(c.detail)));
    else
      yyjson_mut_obj_add_null(d, o, "detail");
  }
  yyjson_mut_obj_add_val(d, root, "checks", checks);
  yyjson_mut_obj_add_int(d, root, "failures", r.failures);
  yyjson_mut_obj_add_int(d, root, "skipped", r.skipped);
  yyjson_mut_obj_add_int(d, root, "warnings", r.warnings);
  yyjson_mut_obj_add_bool(d, root, "cut", r.cut);
  // Decided by the failure count, not by the entries; parse_report has already raised the count
  // for a cut report.
  yyjson_mut_obj_add_str(d, root, "result", r.failures == 0 ? "PASS" : "FAIL");
  size_t len = 0;
  char *text = yyjson_mut_write(d, 0, &len);
  if (text == nullptr) throw std::bad_alloc();
  std::string out(text, len);
  // yyjson allocated the text with its default allocator, so it is released with free and not
  // along with the document.
  std::free(text);
  return out;
}

// ---- JUnit ------------------------------------------------------------------

// Seconds with three decimals, as the schema's time type takes them.
std::string seconds_text(double s) {
  char buf[32];
  // A negative duration is written as 0.000; 0.0456 becomes 0.046.
  std::snprintf(buf, sizeof buf, "%.3f", s < 0 ? 0.0 : s);
  return buf;
}

std::string counts_xml(size_t tests, int32_t failures, int32_t errors) {
  return " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"" + std::to_string(errors) + "\"";
}

std::string report_junit(const parsed_report &r) {
  std::string suite = xml_escape(r.runtime_type.empty() ? "(none)" : r.runtime_type);
  // A crash is an error; every other failure the library counted is a
  // failure (also those a cut report lost the lines of).
  std::string out = "  <testsuite name=\"" + suite + "\"" +
                    counts_xml(r.checks.size(), r.failures - r.errors, r.errors) + " skipped=\"" +
                    std::to_string(r.skipped) + "\" time=\"" + seconds_text(r.seconds) + "\"" +
                    (r.timestamp.empty() ? std::string() : " timestamp=\"" + r.timestamp + "\"") +
                    ">\n";
  if (r.caps >= 0)
    out += "    <properties><property name=\"caps\" value=\"" + caps_hex(r.caps) +
           "\"/></properties>\n";
  // A case's time: its block's share of the handler's time in that block.
  int in_block[k_block_count] = {};
  for (int b : r.block_of) ++in_block[b];
  // Several checks share their id and text (one per operation); a number
  // keeps each test case's name apart.
  std::map<std::string, int> seen;
  for (size_t i = 0; i < r.checks.size(); ++i) {
    const report_line &c = r.checks[i];
    int b = r.block_of[i];
    std::string name = check_name(c);
    int n = ++seen[name];
    if (n > 1) name += " (" + std::to_string(n) + ")";
    out += "    <testcase classname=\"" + suite + "\" name=\"" + xml_escape(name) + "\" time=\"" +
           seconds_text(r.block_seconds[b] / in_block[b]) + "\"";
    std::string detail = xml_escape(c.detail);
    if (c.kind == line_kind::crash) {
      out += ">\n      <error type=\"crash\" message=\"" + xml_escape(c.title) + "\">" +
             xml_escape(c.title) + "</error>\n    </testcase>\n";
    } else if (c.verdict == "FAIL") {
      out += ">\n      <failure message=\"" + (c.has_detail ? detail : xml_escape(c.title)) +
             "\">" + detail + "</failure>\n    </testcase>\n";
    } else if (c.verdict == "SKIP") {
      out += ">\n      <skipped message=\"" + xml_escape(c.title) + "\"/>\n    </testcase>\n";
    } else if (c.verdict == "WARN") {
      out +=
          ">\n      <system-out>WARN: " + xml_escape(c.title) + "</system-out>\n    </testcase>\n";
    } else if (c.has_detail) {
      out += ">\n      <system-out>" + detail + "</system-out>\n    </testcase>\n";
    } else {
      out += "/>\n";
    }
  }
  if (!r.captured.empty()) out += "    <system-err>" + xml_escape(r.captured) + "</system-err>\n";
  out += "  </testsuite>";
  return out;
}

// ---- TAP ----------------------------------------------------------------------

std::string report_tap(const parsed_report &r, const std::string &indent) {
  std::string out;
  size_t n = 0;
  for (const report_line &c : r.checks) {
    // Only FAIL gives "not ok"; skipped entries and warnings count as passed, the latter with
    // their text in the block below.
    out += indent + (c.verdict == "FAIL" ? "not ok " : "ok ") + std::to_string(++n) + " - " +
           tap_escape(check_name(c));
    if (c.verdict == "SKIP") out += " # SKIP";
    out += "\n";
    // A YAML block, indented two further than its test line. Its value is written as a JSON
    // string, which YAML reads as a double-quoted scalar, so colons, quotes and line breaks in the
    // text cannot disturb it.
    if (c.has_detail || c.verdict == "WARN")
      out += indent + "  ---\n" + indent + "  " + (c.has_detail ? "detail" : "warning") + ": " +
             json_quote(valid_utf8(c.has_detail ? c.detail : c.title)) + "\n" + indent + "  ...\n";
  }
  // The plan goes in front once the entries have been counted; a report without entries gives
  // "1..0".
  out = indent + "1.." + std::to_string(n) + "\n" + out;
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace

const std::vector<std::string> &report_format_names() {
  static const std::vector<std::string> names = {"text", "json", "junit", "tap"};
  return names;
}

report_format report_format_named(const std::string &name) {
  if (name == "json") return report_format::json;
  if (name == "junit") return report_format::junit;
  if (name == "tap") return report_format::tap;
  // Also the answer for a name not in report_format_names, so a misspelt format has to be refused
  // before this call.
  return report_format::text;
}

// The order is fixed: the ids table in block_of_line, block_of and block_seconds all use positions
// in this array, with list at 2.
const char *const k_block_names[k_block_count] = {"identity", "validate", "list", "stream_url",
                                                  "download"};

parsed_report parse_report(const std::string &text, int32_t failures) {
  parsed_report r;
  r.failures = failures;
  bool header = false;
  bool footer = false;
  int block = 0;
  for (const std::string &line : report_lines_of(text)) {
    report_line c = read_report_line(line);
    // A header is taken only once and only ahead of the first entry, so a later line that looks
    // like one cannot replace the type and caps.
    if (c.kind == line_kind::header && !header && r.checks.empty()) {
      header = true;
      r.runtime_type = c.runtime_type;
      r.caps = c.caps;
      continue;
    }
    if (c.kind == line_kind::footer) footer = true;
    // A cut line also counts as the ending, which keeps the check after the loop from adding a
    // second entry for the same cut.
    if (c.kind == line_kind::cut) footer = r.cut = true;
    if (!is_check_kind(c.kind) && c.kind != line_kind::crash && c.kind != line_kind::cut) continue;
    if (c.kind == line_kind::crash) ++r.errors;
    if (c.kind == line_kind::skip) ++r.skipped;
    if (c.kind == line_kind::warn) ++r.warnings;
    block = block_of_line(c, block);
    // Both lists grow together here and at the two added entries below; report_junit relies on
    // their having equal lengths.
    r.block_of.push_back(block);
    r.checks.push_back(std::move(c));
  }
  // Applies only when a header was seen: text that never began as a report is not called cut.
  if (header && !footer) {
    report_line c;
    c.kind = line_kind::cut;
    c.verdict = "FAIL";
    c.id = "CUT";
    c.title = "report ended without its footer";
    r.cut = true;
    r.block_of.push_back(block);
    r.checks.push_back(std::move(c));
  }
  // A cut report must not pass even if the library counted no failure, since the lost part is
  // unknown.
  if (r.cut && r.failures <= 0) r.failures = 1;
  // Failures the library counted that no line shows still make a failing
  // entry, so that no form reads as passed where a reader counts entries.
  if (r.failures > 0 && std::none_of(r.checks.begin(), r.checks.end(),
                                     [](const report_line &c) { return c.verdict == "FAIL"; })) {
    // With a count of 2 and no failing line, this entry reads "2 failures counted by the library".
    // A cut entry added above already fails, so the two are not both added.
    report_line c;
    c.kind = line_kind::check;
    c.verdict = "FAIL";
    c.id = "COUNT";
    c.title = std::to_string(r.failures) + (r.failures == 1 ? " failure" : " failures") +
              " counted by the library";
    r.block_of.push_back(block);
    r.checks.push_back(std::move(c));
  }
  return r;
}

std::string format_head(report_format f, const std::vector<parsed_report> &all, int tap_version) {
  switch (f) {
    case report_format::json: return all.size() > 1 ? "[" : "";
    case report_format::junit: {
      size_t tests = 0;
      int32_t failures = 0;
      int32_t errors = 0;
      double seconds = 0;
      for (const parsed_report &r : all) {
        tests += r.checks.size();
        failures += r.failures - r.errors;
        errors += r.errors;
        seconds += r.seconds;
      }
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kelvor conformance\"" +
             counts_xml(tests, failures, errors) + " time=\"" + seconds_text(seconds) + "\">\n";
    }
    case report_format::tap:
      return "TAP version " + std::to_string(tap_version) + "\n" +
             (all.size() > 1 ? "1.." + std::to_string(all.size()) + "\n" : std::string());
    case report_format::text: break;
  }
  return "";
}

std::string format_one(report_format f, const parsed_report &r, const std::string &text,
                       size_t index, size_t total) {
  switch (f) {
    case report_format::json: return (index > 0 ? "," : "") + report_json(r);
    case report_format::junit: return report_junit(r);
    case report_format::tap: {
      if (total == 1) return report_tap(r, "");
      std::string name = tap_escape(r.runtime_type.empty() ? "(none)" : r.runtime_type);
      return "# Subtest: " + name + "\n" + report_tap(r, "    ") + "\n" +
             (r.failures == 0 ? "ok " : "not ok ") + std::to_string(index + 1) + " - " + name;
    }
    case report_format::text: break;
  }
  std::string out = index > 0 ? "\n" + text : text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string format_tail(report_format f, size_t total) {
  // Must use the same condition as format_head, or the bracket would be left unmatched.
  if (f == report_format::json && total > 1) return "]";
  if (f == report_format::junit) return "</testsuites>";
  return "";
}

}  // namespace kelvor_tool
