// Hexadecimal digits of either letter case. Shared by the library and the
// tool, inline code only.
#pragma once

namespace kelvor {

// The value of a hex digit of either case, or -1.
constexpr int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c) { return hex_digit(static_cast<unsigned char>(c)) >= 0; }

}  // namespace kelvor
