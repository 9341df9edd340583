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

// The library's JSON string writer's output, written byte by byte from its
// escape table (U+2028, U+2029 and U+0085 included), as a reference.
inline std::string json_literal(const std::string &in) {
  std::string out = "\"";
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    switch (c) {
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case 0x22: out += "\\\""; continue;
      case 0x5C: out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else if (c == 0xE2 && n - i >= 3 && s[i + 1] == 0x80 &&
               (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      out += s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == 0xC2 && n - i >= 2 && s[i + 1] == 0x85) {
      out += "\\u0085";
      i += 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace test
