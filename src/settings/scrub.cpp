// Scrubbing: a copy of a text with every secret value of a settings
// dictionary replaced by "***", in every form of base/secret_forms.h, and
// with the secrets of object-text values opened too.
#include "settings/scrub.h"

#include <cstring>
#include <string_view>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/secret_forms.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/secret_rules.h"
#include "settings/settings_arg.h"

namespace {

// The current text of a scrub: a NUL-terminated heap block and its length.
struct text_buf {
  char *p = nullptr;
  size_t len = 0;
};

// Replaces every occurrence of the secret, in any of its forms
// (base/secret_forms.h), left to right and without overlap, by the mask.
// False when memory ran out (the text is then unchanged).
bool scrub_one(text_buf *t, std::string_view secret, std::string_view mask) {
  if (secret.size() < kelvor::k_min_needle || t->len == 0) return true;
  const kelvor::secret_forms forms(secret);
  if (forms.oom()) return false;
  const std::string_view text(t->p, t->len);
  kelvor::sb_guard out;
  size_t from = 0;
  bool hit = false;
  for (size_t at = 0; at < text.size();) {
    const size_t n = forms.at(text, at);
    if (n == 0) {
      ++at;
      continue;
    }
    hit = true;
    kelvor__sb_put(out.get(), t->p + from, at - from);
    kelvor__sb_put(out.get(), mask.data(), mask.size());
    at += n;
    from = at;
  }
  if (!hit) return true;
  kelvor__sb_put(out.get(), t->p + from, t->len - from);
  if (out->oom) return false;
  kelvor__free(t->p);
  t->len = out->len;
  t->p = out.release();
  return true;
}

bool scrub_dict(text_buf *t, const kelvor__dict *d, std::string_view mask);

bool scrub_entry(text_buf *t, const kelvor__dict_entry &e, std::string_view mask) {
  if (e.val == nullptr || e.val_len == 0) return true;
  if (!kelvor__is_secret_key(e.key, e.key_len)) {
    // Without the memory to read an object value the scrub fails rather
    // than guess whether the value is a secret.
    int state = kelvor__value_secret_state(e.val, e.val_len);
    if (state < 0) return false;
    if (state == 0) return true;
  }
  if (std::memchr(e.val, '\0', e.val_len) != nullptr) return true;

  if (!scrub_one(t, std::string_view(e.val, e.val_len), mask)) return false;
  if (e.val[0] == '{') {
    kelvor::dict_guard nested;
    const char *msg = nullptr;
    kelvor__parse_reason why = KELVOR__PARSE_OK;
    if (kelvor__dict_parse(e.val, e.val_len, nested.get(), &msg, &why) == 0) {
      if (!scrub_dict(t, nested.get(), mask)) return false;
    } else if (why != KELVOR__PARSE_REFUSED) {
      // A nested object that memory or the key limit kept from being read
      // may hold secrets that cannot be found: the scrub fails. A refused
      // text has no members to open.
      return false;
    }
  }
  return true;
}

bool scrub_dict(text_buf *t, const kelvor__dict *d, std::string_view mask) {
  for (size_t i = 0; i < d->count; ++i)
    if (!scrub_entry(t, d->items[i], mask)) return false;
  return true;
}

}  // namespace

extern "C" {

char *kelvor__scrub(const char *text, const kelvor__dict *d) {
  return kelvor__scrub_mask(text, d, "***");
}

char *kelvor__scrub_mask(const char *text, const kelvor__dict *d, const char *mask) {
  text_buf t;
  t.len = text != nullptr ? std::strlen(text) : 0;
  t.p = kelvor__memdup(text, t.len);
  if (t.p == nullptr) return nullptr;
  if (d != nullptr && !scrub_dict(&t, d, mask)) {
    kelvor__free(t.p);
    return nullptr;
  }
  return t.p;
}

KELVOR_API int32_t kelvor_scrub(const char *text, const char *settings_json) {
  return kelvor_scrub_mask(text, settings_json, nullptr);
}

KELVOR_API int32_t kelvor_scrub_mask(const char *text, const char *settings_json,
                                     const char *mask) {
  kelvor__begin_frame();
  kelvor::dict_guard d;
  if (kelvor__settings_arg(settings_json, d.get(), "scrub") != 0) return KELVOR_E_CONFIG;
  kelvor::heap_text out(kelvor__scrub_mask(text, d.get(), mask != nullptr ? mask : "***"));
  if (out == nullptr) return kelvor__fail_oom();
  return kelvor__set_result(out.get(), std::strlen(out.get()));
}

}  // extern "C"
