// The shared prologue of the exported calls that take a settings document:
// parse the argument strictly and, for the operations, find its RuntimeType.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/dict.h"

extern "C" {
// Parses a settings argument (NULL allowed: the parser refuses it) into d,
// as a view of the text when view is set (kelvor__dict_parse_view). 0, or
// E_CONFIG reported as "label: parser message" with d empty.
int32_t kelvor__settings_arg(const char *text, kelvor__dict *d, const char *label,
                             bool view = false);

// Parses an operation's settings argument (as a view of it when view is
// set) and finds its RuntimeType: 0 with *rt and *rt_len pointing at the
// value inside d (not NUL-terminated in a view), or E_CONFIG reported as
// "op: settings: parser message" or, when the value is absent, null or
// empty, "op: settings have no RuntimeType".
int32_t kelvor__settings_runtime_type(const char *text, kelvor__dict *d, const char *op,
                                      const char **rt, size_t *rt_len, bool view = false);
}
