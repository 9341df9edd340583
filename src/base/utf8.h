// The UTF-8 check.
#pragma once

#include <cstddef>

extern "C" {

// 1 when the n bytes are well-formed UTF-8 (NUL is an ordinary character).
int kelvor__utf8_valid(const char *p, size_t n);
}
