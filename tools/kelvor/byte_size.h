// Sizes typed as a count of bytes with an optional K, M or G (1024, 1024^2,
// 1024^3; either letter case): "2048", "64K", "64M", "1G".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace CLI {
class Validator;
}  // namespace CLI

namespace kelvor_tool {

// The count of bytes, or nothing for anything but digits and one suffix, a
// zero size, or a size beyond size_t.
std::optional<size_t> parse_byte_size(std::string_view text);

// Turns the option's text into its decimal count of bytes before CLI11
// stores it, or refuses it with "must be a size in bytes above 0 (suffix K,
// M or G allowed)".
const CLI::Validator &byte_size_option();

}  // namespace kelvor_tool
