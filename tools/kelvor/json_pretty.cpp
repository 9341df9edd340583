// Indenting compact JSON for --pretty: one member or element a line, two
// spaces a level, strings copied as they are.
#include "json_pretty.h"

namespace kelvor_tool {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next byte after i that is not white space, or '\0' at the end.
char next_token(std::string_view s, size_t i) {
  for (size_t j = i + 1; j < s.size(); ++j)
    if (!is_blank(s[j])) return s[j];
  return '\0';
}

}  // namespace

std::string json_pretty(std::string_view json) {
  std::string out;
  out.reserve(json.size() * 2);
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  auto newline = [&] {
    out += '\n';
    out.append(depth * 2, ' ');
  };
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      out += c;
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (is_blank(c)) continue;
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[': {
        out += c;
        char close = c == '{' ? '}' : ']';
        if (next_token(json, i) == close) {
          // Keep an empty container on one line.
          while (json[++i] != close) {}
          out += close;
          break;
        }
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':': out += ": "; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kelvor_tool
