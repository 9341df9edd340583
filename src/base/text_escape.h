// Escaping of outside text (a handler's answer or error, an exception's
// what() text) so that it stays on one line: control bytes and bytes outside
// well-formed UTF-8 are written visibly, and the text is cut to a bound.
#pragma once

#include <cstddef>

namespace kelvor {

// What ends a text that escape_controls cut.
constexpr char k_cut_mark[] = "...[cut]";

// Writes in (n bytes) into out (out_cap bytes, always NUL-terminated) with
// control bytes (0x00-0x1F, 0x7F) and bytes outside well-formed UTF-8 as
// \n, \r, \t or \xHH and a backslash as \\; when the escaped text would pass
// max bytes it is cut there and ends in k_cut_mark (or, with marked false,
// just ends there, at a whole escape).
void escape_controls(char *out, size_t out_cap, const char *in, size_t n, size_t max,
                     bool marked = true);

}  // namespace kelvor
