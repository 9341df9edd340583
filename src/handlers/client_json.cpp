// The clients' integer reading and answer writers.
#include "handlers/client_json.h"

#include <charconv>
#include <cstring>

namespace kelvor {

// Turns JSON integers and settings text into values the clients can use, and appends strings and
// integers to an answer under construction.
bool json_int(yyjson_val *v, int64_t *out) {
  if (yyjson_is_sint(v)) {
    *out = yyjson_get_sint(v);
    return true;
  }
  // yyjson parses non-negative integers as unsigned, so 5 is taken here; 9223372036854775808, one
  // above INT64_MAX, is refused with *out untouched.
  if (yyjson_is_uint(v) && yyjson_get_uint(v) <= static_cast<uint64_t>(INT64_MAX)) {
    *out = static_cast<int64_t>(yyjson_get_uint(v));
    return true;
  }
  return false;
}

const char *parse_client_settings(const char *settings, kelvor__dict *d, const char *refused) {
  const char *text = settings != nullptr ? settings : "";
  const char *msg = nullptr;
  kelvor__parse_reason why = KELVOR__PARSE_OK;
  if (kelvor__dict_parse(text, std::strlen(text), d, &msg, &why) == 0) return nullptr;
  return why == KELVOR__PARSE_OUT_OF_MEMORY ? k_out_of_memory : refused;
}

void put_str(kelvor__sb *sb, std::string_view s) { kelvor__sb_json_str(sb, s.data(), s.size()); }

void put_int(kelvor__sb *sb, int64_t v) {
  // The longest value, -9223372036854775808, needs 20 characters; to_chars adds no NUL, so the
  // length comes from r.ptr.
  char num[24];
  const std::to_chars_result r = std::to_chars(num, num + sizeof num, v);
  kelvor__sb_put(sb, num, static_cast<size_t>(r.ptr - num));
}

}  // namespace kelvor
