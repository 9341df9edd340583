// Reading byte sizes ("64K", "1G") and the CLI11 validator that refuses
// any other text before a command runs.
#include "byte_size.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace kelvor_tool {

std::optional<size_t> parse_byte_size(std::string_view text) {
  size_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k': unit = size_t{1} << 10; break;
      case 'M':
      case 'm': unit = size_t{1} << 20; break;
      case 'G':
      case 'g': unit = size_t{1} << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    size_t digit = static_cast<size_t>(c - '0');
    if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0 || value > SIZE_MAX / unit) return std::nullopt;
  return value * unit;
}

const CLI::Validator &byte_size_option() {
  // Static because the caller gets a reference, which must outlive this call.
  static const CLI::Validator k_check(
      [](std::string &text) {
        std::optional<size_t> n = parse_byte_size(text);
        if (!n) return std::string("must be a size in bytes above 0 (suffix K, M or G allowed)");
        text = std::to_string(*n);
        // CLI11 takes an empty string as success and any other as the error message.
        return std::string();
      },
      "SIZE");
  return k_check;
}

}  // namespace kelvor_tool
