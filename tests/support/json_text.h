// Writes test fixtures as JSON text, independently of the library's own
// string writer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace test {

// The text as a JSON string literal: quotation marks and backslashes
// escaped, control bytes as \u00XX, every other byte as it is.
inline std::string json_quote(std::string_view s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      o += esc;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

}  // namespace test
