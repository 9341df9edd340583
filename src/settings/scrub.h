// The scrubber: a text with a settings dictionary's secret values masked.
#pragma once

#include "settings/dict.h"

extern "C" {

// A heap copy of text with the dictionary's secret values, in every form of
// base/secret_forms.h and in nested object values, replaced by "***".
// NULL when memory runs out.
char *kelvor__scrub(const char *text, const kelvor__dict *d);
// The same with mask in place of "***".
char *kelvor__scrub_mask(const char *text, const kelvor__dict *d, const char *mask);
}
