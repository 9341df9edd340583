// Which keys and which values are secrets. Every place that hides secrets
// (redaction, scrubbing, kelvor_is_secret_key) uses these two rules.
#include <cstring>

#include "kelvor.h"
#include "settings/kelvor_json.h"

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The word (lower case) occurs somewhere in the bytes, ASCII case ignored.
bool ci_has(const char *p, size_t n, const char *word) {
  size_t w = std::strlen(word);
  if (w > n) return false;
  for (size_t i = 0; i + w <= n; ++i) {
    size_t k = 0;
    while (k < w && lower(static_cast<unsigned char>(p[i + k])) == static_cast<unsigned char>(word[k]))
      ++k;
    if (k == w) return true;
  }
  return false;
}

// The bytes equal the word (lower case), ASCII case ignored.
bool ci_eq(const char *p, size_t n, const char *word) {
  return std::strlen(word) == n && ci_has(p, n, word);
}

constexpr const char *k_secret_parts[] = {"password", "passwd", "passcode", "secret", "token"};
constexpr const char *k_secret_names[] = {"apikey", "api_key",       "serverkey", "pwd",
                                          "key",    "authorization", "cookie"};
// Words that mark an object text as secret when it cannot be read as settings.
constexpr const char *k_fallback_words[] = {"\"key\"", "token", "secret", "password", "apikey"};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" {

int kelvor__is_secret_key(const char *key, size_t len) {
  if (key == nullptr) return 0;
  for (const char *w : k_secret_parts)
    if (ci_has(key, len, w)) return 1;
  for (const char *w : k_secret_names)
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
  if (kelvor__dict_parse(val, len, d.get(), &msg) == 0) {
    for (size_t k = 0; k < d->count; ++k) {
      const kelvor__dict_entry &e = d->items[k];
      if (e.val != nullptr && e.val_len != 0 && kelvor__is_secret_key(e.key, e.key_len)) return 1;
    }
    return 0;
  }
  // Without the memory to read the object its members are unknown.
  if (kelvor__parse_out_of_memory(msg)) return -1;
  for (const char *w : k_fallback_words)
    if (ci_has(val, len, w)) return 1;
  return 0;
}

KELVOR_API int32_t kelvor_is_secret_key(const char *key) {
  return key == nullptr ? 0 : kelvor__is_secret_key(key, std::strlen(key));
}

}  // extern "C"
