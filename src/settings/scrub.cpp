// Scrubbing: a copy of a text with every secret value of a settings
// dictionary replaced by "***", in its plain, percent-encoded (either hex
// case) and JSON-escaped (also with every solidus as \/) forms, and with
// the secrets of object-text values opened too.
#include "settings/scrub.h"

#include <cstring>

#include "base/alloc.h"
#include "base/percent_encode.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/secret_rules.h"
#include "settings/settings_arg.h"

namespace {

constexpr size_t k_min_needle = 3;

// The current text of a scrub: a NUL-terminated heap block and its length.
struct text_buf {
  char *p = nullptr;
  size_t len = 0;
};

// Replaces every occurrence of the needle, left to right and without
// overlap. False when memory ran out (the text is then unchanged).
bool scrub_one(text_buf *t, const char *needle, size_t n) {
  if (n < k_min_needle || t->len < n) return true;
  const char *at = static_cast<const char *>(memmem(t->p, t->len, needle, n));
  if (at == nullptr) return true;
  kelvor::sb_guard out;
  size_t from = 0;
  while (at != nullptr) {
    auto hit = static_cast<size_t>(at - t->p);
    kelvor__sb_put(out.get(), t->p + from, hit - from);
    kelvor__sb_put(out.get(), "***", 3);
    from = hit + n;
    at = t->len - from >= n ? static_cast<const char *>(memmem(t->p + from, t->len - from, needle, n))
                            : nullptr;
  }
  kelvor__sb_put(out.get(), t->p + from, t->len - from);
  if (out->oom) return false;
  kelvor__free(t->p);
  t->len = out->len;
  t->p = out.release();
  return true;
}

// The value as it appears in a URL query; false when memory ran out.
bool percent_form(const char *v, size_t n, kelvor__sb *out) {
  kelvor__sb_percent_encode(out, v, n);
  return !out->oom;
}

// Turns the hexadecimal digits after each '%' of a percent-encoded form to
// lower case; false when there were no letters to change.
bool lower_hex(char *p, size_t n) {
  bool changed = false;
  for (size_t i = 0; i + 2 < n; ++i) {
    if (p[i] != '%') continue;
    for (size_t k = i + 1; k <= i + 2; ++k) {
      if (p[k] >= 'A' && p[k] <= 'F') {
        p[k] = static_cast<char>(p[k] - 'A' + 'a');
        changed = true;
      }
    }
    i += 2;
  }
  return changed;
}

bool differs(const kelvor__sb &form, const char *v, size_t n) {
  return form.len != n || std::memcmp(form.buf, v, n) != 0;
}

bool scrub_dict(text_buf *t, const kelvor__dict *d);

bool scrub_entry(text_buf *t, const kelvor__dict_entry &e) {
  if (e.val == nullptr || e.val_len == 0) return true;
  if (!kelvor__is_secret_key(e.key, e.key_len)) {
    // Without the memory to read an object value the scrub fails rather
    // than guess whether the value is a secret.
    int state = kelvor__value_secret_state(e.val, e.val_len);
    if (state < 0) return false;
    if (state == 0) return true;
  }
  if (std::memchr(e.val, '\0', e.val_len) != nullptr) return true;

  if (!scrub_one(t, e.val, e.val_len)) return false;
  {
    kelvor::sb_guard pct;
    if (!percent_form(e.val, e.val_len, pct.get())) return false;
    if (differs(pct.sb, e.val, e.val_len)) {
      if (!scrub_one(t, pct->buf, pct->len)) return false;
      // The same form with lower-case hexadecimal digits, as some encoders
      // write it.
      if (lower_hex(pct->buf, pct->len) && !scrub_one(t, pct->buf, pct->len)) return false;
    }
  }
  {
    kelvor::sb_guard esc;
    kelvor__sb_json_str(esc.get(), e.val, e.val_len);
    if (esc->oom) return false;
    const char *inner = esc->buf + 1;  // without the enclosing quotation marks
    size_t inner_len = esc->len - 2;
    if ((inner_len != e.val_len || std::memcmp(inner, e.val, inner_len) != 0) &&
        !scrub_one(t, inner, inner_len))
      return false;
    // The JSON form with every solidus escaped as \/, as some JSON writers
    // (PHP's json_encode among them) do by default.
    if (std::memchr(inner, '/', inner_len) != nullptr) {
      kelvor::sb_guard slashed;
      for (size_t i = 0; i < inner_len; ++i) {
        if (inner[i] == '/') kelvor__sb_put(slashed.get(), "\\/", 2);
        else kelvor__sb_put(slashed.get(), inner + i, 1);
      }
      if (slashed->oom) return false;
      if (!scrub_one(t, slashed->buf, slashed->len)) return false;
    }
  }
  if (e.val[0] == '{') {
    kelvor::dict_guard nested;
    const char *msg = nullptr;
    kelvor__parse_reason why = KELVOR__PARSE_OK;
    if (kelvor__dict_parse(e.val, e.val_len, nested.get(), &msg, &why) == 0) {
      if (!scrub_dict(t, nested.get())) return false;
    } else if (why != KELVOR__PARSE_REFUSED) {
      // A nested object that memory or the key limit kept from being read
      // may hold secrets that cannot be found: the scrub fails. A refused
      // text has no members to open.
      return false;
    }
  }
  return true;
}

bool scrub_dict(text_buf *t, const kelvor__dict *d) {
  for (size_t i = 0; i < d->count; ++i)
    if (!scrub_entry(t, d->items[i])) return false;
  return true;
}

}  // namespace

extern "C" {

char *kelvor__scrub(const char *text, const kelvor__dict *d) {
  text_buf t;
  t.len = text != nullptr ? std::strlen(text) : 0;
  t.p = kelvor__memdup(text, t.len);
  if (t.p == nullptr) return nullptr;
  if (d != nullptr && !scrub_dict(&t, d)) {
    kelvor__free(t.p);
    return nullptr;
  }
  return t.p;
}

KELVOR_API int32_t kelvor_scrub(const char *text, const char *settings_json) {
  kelvor__begin_frame();
  kelvor::dict_guard d;
  if (kelvor__settings_arg(settings_json, d.get(), "scrub") != 0) return KELVOR_E_CONFIG;
  kelvor::heap_text out(kelvor__scrub(text, d.get()));
  if (out == nullptr) return kelvor__fail_oom();
  return kelvor__set_result(out.get(), std::strlen(out.get()));
}

}  // extern "C"
