// The scrubber: a text with a settings dictionary's secret values masked.
#pragma once

#include "settings/dict.h"

extern "C" {

// A heap copy of text with the dictionary's secret values (plain,
// percent-encoded in either hex case, JSON-escaped also with \/ for every
// solidus, and nested object values) replaced by "***".
// NULL when memory runs out.
char *kelvor__scrub(const char *text, const kelvor__dict *d);
}
