// Strict reading of numeric option values: plain decimal digits only, no
// sign, no blanks, no base prefixes, and nothing that overflows.
#pragma once

#include <cstdint>
#include <string_view>

namespace CLI {
class Validator;
}  // namespace CLI

namespace kelvor_tool {

// An unsigned decimal integer from 0 to max; false for anything else
// (empty, a sign, a blank, a non-digit, a value above max).
bool parse_unsigned(std::string_view text, uint64_t max, uint64_t &out);

// Digits with an optional fraction ("10", "0.25"); false for anything else
// (a sign, an exponent, "inf", a value too large for a double).
bool parse_decimal(std::string_view text, double &out);

// Option checks built on the two parsers, with one-line messages: a whole
// number from min to max, and a decimal above 0.
CLI::Validator unsigned_range(uint64_t min, uint64_t max);
CLI::Validator decimal_above_zero();

}  // namespace kelvor_tool
