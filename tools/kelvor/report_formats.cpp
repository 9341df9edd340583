// Converting the conformance report text into JSON, JUnit XML and TAP.
#include "report_formats.h"

#include <yyjson.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "output.h"

namespace kelvor_tool {
namespace {

// ---- Reading the report -----------------------------------------------------

constexpr char k_header[] = "kelvor conformance v";

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// "kelvor conformance v1: TYPE caps=0x23": the runtime type is everything
// between the first ": " and the last " caps=0x".
bool read_header(const std::string &line, parsed_report &r) {
  if (!starts_with(line, k_header)) return false;
  size_t colon = line.find(": ");
  size_t caps = line.rfind(" caps=0x");
  if (colon == std::string::npos || caps == std::string::npos || caps < colon + 2) return false;
  char *end = nullptr;
  const char *digits = line.c_str() + caps + 8;
  long long v = std::strtoll(digits, &end, 16);
  if (end == digits || *end != '\0') return false;
  r.runtime_type = line.substr(colon + 2, caps - colon - 2);
  r.caps = v;
  return true;
}

// "VERD ID   TEXT[: DETAIL]": the id is padded to four columns and followed
// by one blank; a skip line has no detail (its reason is the text).
bool read_check(const std::string &line, check_line &c) {
  if (line.size() < 7 || line[4] != ' ') return false;
  std::string verdict = line.substr(0, 4);
  if (verdict != "PASS" && verdict != "FAIL" && verdict != "SKIP") return false;
  size_t id_end = line.find(' ', 5);
  if (id_end == std::string::npos || id_end == 5) return false;
  c.outcome = verdict;
  c.id = line.substr(5, id_end - 5);
  size_t text_at = 5 + std::max<size_t>(4, c.id.size()) + 1;
  if (text_at > line.size()) return false;
  std::string rest = line.substr(text_at);
  size_t sep = verdict == "SKIP" ? std::string::npos : rest.find(": ");
  c.title = rest.substr(0, sep);
  c.has_detail = sep != std::string::npos;
  if (c.has_detail) c.detail = rest.substr(sep + 2);
  return true;
}

// ---- Text hygiene -------------------------------------------------------------

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_at(const std::string &s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
  if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogate
  if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
  if (c == 0xF4 && b(i + 1) > 0x8F) return 0;  // above U+10FFFF
  return n;
}

// The text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, so that JSON and XML writers get text they can carry.
std::string valid_utf8(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_at(s, i);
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
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<long long>(caps));
  return buf;
}

std::string check_name(const check_line &c) { return c.id + " " + c.title; }

// ---- JSON -------------------------------------------------------------------

struct mut_doc_free {
  void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};

yyjson_mut_val *json_text(yyjson_mut_doc *d, const std::string &s) {
  return yyjson_mut_strncpy(d, s.data(), s.size());
}

std::string report_json(const parsed_report &r) {
  std::unique_ptr<yyjson_mut_doc, mut_doc_free> doc(yyjson_mut_doc_new(nullptr));
  if (!doc) throw std::bad_alloc();
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *root = yyjson_mut_obj(d);
  yyjson_mut_doc_set_root(d, root);
  yyjson_mut_obj_add_val(d, root, "runtime_type", json_text(d, valid_utf8(r.runtime_type)));
  if (r.caps >= 0)
    yyjson_mut_obj_add_int(d, root, "caps", r.caps);
  else
    yyjson_mut_obj_add_null(d, root, "caps");
  yyjson_mut_val *checks = yyjson_mut_arr(d);
  for (const check_line &c : r.checks) {
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(d, checks);
    yyjson_mut_obj_add_val(d, o, "id", json_text(d, c.id));
    yyjson_mut_obj_add_val(d, o, "outcome", json_text(d, c.outcome));
    yyjson_mut_obj_add_val(d, o, "title", json_text(d, valid_utf8(c.title)));
    if (c.has_detail)
      yyjson_mut_obj_add_val(d, o, "detail", json_text(d, valid_utf8(c.detail)));
    else
      yyjson_mut_obj_add_null(d, o, "detail");
  }
  yyjson_mut_obj_add_val(d, root, "checks", checks);
  yyjson_mut_obj_add_int(d, root, "failures", r.failures);
  yyjson_mut_obj_add_str(d, root, "result", r.failures == 0 ? "PASS" : "FAIL");
  size_t len = 0;
  char *text = yyjson_mut_write(d, 0, &len);
  if (text == nullptr) throw std::bad_alloc();
  std::string out(text, len);
  std::free(text);
  return out;
}

// ---- JUnit ------------------------------------------------------------------

std::string counts_xml(size_t tests, int32_t failures, int32_t skipped) {
  return " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\"";
}

std::string report_junit(const parsed_report &r) {
  std::string suite = xml_escape(r.runtime_type.empty() ? "(none)" : r.runtime_type);
  std::string out = "  <testsuite name=\"" + suite + "\"" +
                    counts_xml(r.checks.size(), r.failures, r.skipped) + ">\n";
  if (r.caps >= 0)
    out += "    <properties><property name=\"caps\" value=\"" + caps_hex(r.caps) +
           "\"/></properties>\n";
  // Several checks share their id and text (one per operation); a number
  // keeps each test case's name apart.
  std::map<std::string, int> seen;
  for (const check_line &c : r.checks) {
    std::string name = check_name(c);
    int n = ++seen[name];
    if (n > 1) name += " (" + std::to_string(n) + ")";
    out += "    <testcase classname=\"" + suite + "\" name=\"" + xml_escape(name) + "\"";
    std::string detail = xml_escape(c.detail);
    if (c.outcome == "FAIL") {
      out += ">\n      <failure message=\"" + (c.has_detail ? detail : xml_escape(c.title)) +
             "\">" + detail + "</failure>\n    </testcase>\n";
    } else if (c.outcome == "SKIP") {
      out += ">\n      <skipped message=\"" + xml_escape(c.title) + "\"/>\n    </testcase>\n";
    } else if (c.has_detail) {
      out += ">\n      <system-out>" + detail + "</system-out>\n    </testcase>\n";
    } else {
      out += "/>\n";
    }
  }
  out += "  </testsuite>";
  return out;
}

// ---- TAP ----------------------------------------------------------------------

std::string report_tap(const parsed_report &r, const std::string &indent) {
  std::string out = indent + "1.." + std::to_string(r.checks.size()) + "\n";
  size_t n = 0;
  for (const check_line &c : r.checks) {
    out += indent + (c.outcome == "FAIL" ? "not ok " : "ok ") + std::to_string(++n) + " - " +
           tap_escape(check_name(c));
    if (c.outcome == "SKIP") out += " # SKIP";
    out += "\n";
    if (c.has_detail)
      out += indent + "  ---\n" + indent + "  detail: " + json_quote(valid_utf8(c.detail)) + "\n" +
             indent + "  ...\n";
  }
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
  return report_format::text;
}

parsed_report parse_report(const std::string &text) {
  parsed_report r;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A line without its line feed was cut where the report filled up.
    if (nl == std::string::npos) break;
    std::string line = text.substr(start, nl - start);
    start = nl + 1;
    check_line c;
    if (r.checks.empty() && r.caps < 0 && read_header(line, r)) continue;
    if (starts_with(line, "CRASH: ")) {
      c.id = "CRASH";
      c.outcome = "FAIL";
      c.title = line.substr(7);
    } else if (!read_check(line, c)) {
      continue;
    }
    if (c.outcome == "FAIL") ++r.failures;
    if (c.outcome == "SKIP") ++r.skipped;
    r.checks.push_back(std::move(c));
  }
  return r;
}

std::string format_head(report_format f, const std::vector<parsed_report> &all) {
  switch (f) {
    case report_format::json:
      return all.size() > 1 ? "[" : "";
    case report_format::junit: {
      size_t tests = 0;
      int32_t failures = 0;
      int32_t skipped = 0;
      for (const parsed_report &r : all) {
        tests += r.checks.size();
        failures += r.failures;
        skipped += r.skipped;
      }
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kelvor conformance\"" +
             counts_xml(tests, failures, skipped) + ">\n";
    }
    case report_format::tap:
      return "TAP version 14\n" + (all.size() > 1 ? "1.." + std::to_string(all.size()) + "\n"
                                                    : std::string());
    case report_format::text:
      break;
  }
  return "";
}

std::string format_one(report_format f, const parsed_report &r, const std::string &text,
                       size_t index, size_t total) {
  switch (f) {
    case report_format::json:
      return (index > 0 ? "," : "") + report_json(r);
    case report_format::junit:
      return report_junit(r);
    case report_format::tap: {
      if (total == 1) return report_tap(r, "");
      std::string name = tap_escape(r.runtime_type.empty() ? "(none)" : r.runtime_type);
      return "# Subtest: " + name + "\n" + report_tap(r, "    ") + "\n" +
             (r.failures == 0 ? "ok " : "not ok ") + std::to_string(index + 1) + " - " + name;
    }
    case report_format::text:
      break;
  }
  std::string out = index > 0 ? "\n" + text : text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string format_tail(report_format f, size_t total) {
  if (f == report_format::json && total > 1) return "]";
  if (f == report_format::junit) return "</testsuites>";
  return "";
}

}  // namespace kelvor_tool
