// Which keys and which values are secrets. Every place that hides secrets
// (redaction, scrubbing, kelvor_is_secret_key) uses these two rules.
#include "settings/secret_rules.h"

#include <cstring>
#include <string_view>

#include "base/word_search.h"
#include "kelvor.h"
#include "settings/dict.h"

namespace {

// The word (lower case) occurs somewhere in the bytes, ASCII case ignored.
bool ci_has(const char *p, size_t n, std::string_view word) {
  return kelvor__ci_contains(p, n, word.data(), word.size()) != 0;
}

// The bytes equal the word (lower case), ASCII case ignored.
bool ci_eq(const char *p, size_t n, std::string_view word) {
  return word.size() == n && ci_has(p, n, word);
}

using namespace std::string_view_literals;

constexpr std::string_view k_secret_parts[] = {"password"sv, "passwd"sv, "passcode"sv, "secret"sv,
                                               "token"sv};
constexpr std::string_view k_secret_names[] = {
    "apikey"sv, "api_key"sv, "serverkey"sv, "pwd"sv, "key"sv, "authorization"sv, "cookie"sv};
// Words that mark an object text as secret when it cannot be read as settings.
constexpr std::string_view k_fallback_words[] = {"\"key\""sv, "token"sv, "secret"sv, "password"sv,
                                                 "apikey"sv};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" {

int kelvor__is_secret_key(const char *key, size_t len) {
  if (key == nullptr) return 0;
  for (std::string_view w : k_secret_parts)
    if (ci_has(key, len, w)) return 1;
  for (std::string_view w : k_secret_names)
    if (ci_eq(key, len, w)) return 1;
  return 0;
}

int kelvor__value_hides_secret(const char *val, size_t len) {
  return kelvor__value_secret_state(val, len) != 0 ? 1 : 0;
}

int kelvor__value_secret_state(const char *val, size_t len) {
  if (val == nullptr || len < 2) return 0;
  size_t i = 0;
  while (i < len && is_ws(val[i])) ++i;
  if (i == len || val[i] != '{') return 0;

  kelvor::dict_guard d;
  const char *msg = nullptr;
  kelvor__parse_reason why = KELVOR__PARSE_OK;
  if (kelvor__dict_parse(val, len, d.get(), &msg, &why) == 0) {
    for (size_t k = 0; k < d->count; ++k) {
      const kelvor__dict_entry &e = d->items[k];
      if (e.val != nullptr && e.val_len != 0 && kelvor__is_secret_key(e.key, e.key_len)) return 1;
    }
    return 0;
  }
  // Without the memory to read the object its members are unknown; a
  // refused text or one past the key limit is searched for secret words.
  if (why == KELVOR__PARSE_OUT_OF_MEMORY) return -1;
  for (std::string_view w : k_fallback_words)
    if (ci_has(val, len, w)) return 1;
  return 0;
}

KELVOR_API int32_t kelvor_is_secret_key(const char *key) {
  return key == nullptr ? 0 : kelvor__is_secret_key(key, std::strlen(key));
}

}  // extern "C"
