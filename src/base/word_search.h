// Case-insensitive word search over bytes, for the rules that pick out
// secret-sounding keys.
#pragma once

#include <cstddef>

extern "C" {
// 1 when the word (given in lower case) occurs somewhere in the n bytes,
// ASCII letter case ignored; 1 for an empty word.
int kelvor__ci_contains(const char *p, size_t n, const char *word, size_t word_len);
}
