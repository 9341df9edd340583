// How the built-in clients read JSON values and write answers: the value
// tests of their reading rules (first member wins, exact keys), and the
// writers of strings and 64-bit integers.
#pragma once

#include <cstdint>
#include <string_view>

#include <yyjson.h>

#include "base/alloc.h"
#include "base/json_read.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "handlers/toolkit.h"
#include "settings/dict.h"

namespace kelvor {

inline bool non_empty_object(yyjson_val *v) { return yyjson_is_obj(v) && yyjson_obj_size(v) > 0; }
inline bool non_empty_array(yyjson_val *v) { return yyjson_is_arr(v) && yyjson_arr_size(v) > 0; }
// A string whose first byte is not NUL.
inline bool non_empty_string(yyjson_val *v) {
  return yyjson_is_str(v) && yyjson_get_str(v)[0] != '\0';
}
// The first member named key when obj is an object; NULL otherwise.
inline yyjson_val *member(yyjson_val *obj, const char *key) {
  return yyjson_is_obj(obj) ? yyjson_obj_get(obj, key) : nullptr;
}
inline std::string_view str_of(yyjson_val *v) { return {yyjson_get_str(v), yyjson_get_len(v)}; }
// A JSON integer that fits a signed 64-bit value. Integers above INT64_MAX
// are refused rather than wrapped into negative numbers.
bool json_int(yyjson_val *v, int64_t *out);

void put_str(kelvor__sb *sb, std::string_view s);
void put_int(kelvor__sb *sb, int64_t v);

// Writes the error object and gives back code, for one-line failure returns.
inline int32_t fail_with(char *out, int32_t cap, const char *msg, int32_t code) {
  herr(out, cap, msg);
  return code;
}

// What the clients report when memory runs out while they read a settings
// text, a body, an entry or a config, or build a request: E_CONFIG with the
// library's out-of-memory message, never the message of a text that was
// refused.
inline int32_t fail_out_of_memory(char *out, int32_t cap) {
  return fail_with(out, cap, k_out_of_memory, KELVOR_E_CONFIG);
}

// Parses the settings text a client was given (NULL reads as ""). nullptr on
// success; else the message to report with E_CONFIG: k_out_of_memory when
// the parse ran out of memory, refused for a text the parser refused.
const char *parse_client_settings(const char *settings, kelvor__dict *d, const char *refused);

// Reads a JSON argument or body (NULL reads as no document) by the reading
// rules; *out_of_memory is set when it could not be read for lack of memory.
inline yyjson_doc *read_json_text(const char *text, bool *out_of_memory) {
  *out_of_memory = false;
  return text != nullptr ? json_read(text, out_of_memory) : nullptr;
}

}  // namespace kelvor
