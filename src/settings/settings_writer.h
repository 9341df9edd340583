// The canonical writer of settings dictionaries.
#pragma once

#include <cstddef>

#include "settings/dict.h"

extern "C" {

// Canonical JSON of the dictionary (redact != 0: secrets as "***"). A new heap
// text, or NULL when memory runs out; *out_len is written on success.
char *kelvor__dict_json(const kelvor__dict *d, int redact, size_t *out_len);
}
