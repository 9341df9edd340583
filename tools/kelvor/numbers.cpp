// Strict parsing of unsigned integers and decimals for option values.
#include "numbers.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvor_tool {

// Options are checked in two layers: the parsers read a whole text and leave out untouched on
// refusal, and the CLI11 validators wrap them, returning an empty string for acceptance or the
// message to show.
bool parse_unsigned(std::string_view text, uint64_t max, uint64_t &out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With max 255, "256" arrives here with v 25 and d
    // 6, and 25 > (255 - 6) / 10 = 24 refuses it. The d > max test keeps max - d from wrapping.
    if (d > max || v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parse_decimal(std::string_view text, double &out) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  std::string copy(text);
  errno = 0;
  double v = std::strtod(copy.c_str(), nullptr);
  // ERANGE also reports underflow; only overflow to infinity is refused, so a tiny value passes.
  if (errno == ERANGE && !std::isfinite(v)) return false;
  out = v;
  return true;
}

CLI::Validator unsigned_range(uint64_t min, uint64_t max) {
  std::string message =
      "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, message](std::string &text) {
        uint64_t v = 0;
        return parse_unsigned(text, max, v) && v >= min ? std::string() : message;
      },
      "UINT");
}

CLI::Validator decimal_above_zero() {
  return CLI::Validator(
      [](std::string &text) {
        double v = 0;
        return parse_decimal(text, v) && v > 0 ? std::string() : "must be a number above 0";
      },
      "POSITIVE");
}

}  // namespace kelvor_tool
