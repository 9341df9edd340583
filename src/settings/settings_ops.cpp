// The exported settings operations. Each opens a call frame, parses its
// settings argument strictly and returns documents in canonical form.
#include <cstring>

#include "base/alloc.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "base/utf8.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/settings_arg.h"
#include "settings/settings_writer.h"

namespace {

using kelvor::dict_guard;

// NULL measures as 0, which lets kelvor_settings_set take both lengths before it tests its
// arguments.
size_t text_len(const char *s) { return s != nullptr ? std::strlen(s) : 0; }

// Opens the frame and parses the settings argument (as a view of it when
// the dictionary is only written out while the argument lives); 0 or
// E_CONFIG with "label: parser message" (the dictionary is then empty).
int32_t parse_arg(const char *settings, kelvor__dict *d, const char *label, bool view = false) {
  // Opened ahead of the parse, and once per exported call: merge uses parse_arg for its base only
  // and hands the delta straight to kelvor__settings_arg.
  kelvor__begin_frame();
  return kelvor__settings_arg(settings, d, label, view);
}

// Stores the dictionary's canonical text (redacted on request) as the
// result. The dictionary is freed in every case.
int32_t emit_dict(kelvor__dict *d, int redact) {
  size_t len = 0;
  char *text = kelvor__dict_json(d, redact, &len);
  // Freed before the check so that both outcomes release it. The caller's dict_guard frees the
  // same dictionary again on return, so kelvor__dict_free must leave it fit for a second call.
  kelvor__dict_free(d);
  // A redacting write also ends here when memory ran out while an object value was being examined
  // for secrets.
  if (text == nullptr) return kelvor__fail_oom();
  kelvor__take_result(text, len);  // the writer's text becomes the result as it is
  return KELVOR_OK;
}

}  // namespace

extern "C" {

KELVOR_API int32_t kelvor_settings_normalize(const char *settings_json) {
  dict_guard d;
  // A view is enough because the dictionary is only written out, and emit_dict finishes with it
  // while settings_json is still alive.
  if (parse_arg(settings_json, d.get(), "normalize", true) != 0) return KELVOR_E_CONFIG;
  return emit_dict(d.get(), 0);
}

KELVOR_API int32_t kelvor_settings_redact(const char *settings_json) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "redact") != 0) return KELVOR_E_CONFIG;
  return emit_dict(d.get(), 1);
}

KELVOR_API int32_t kelvor_settings_count(const char *settings_json) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "count") != 0) return KELVOR_E_CONFIG;
  // Members with a null value count too. The cast cannot overflow, as a dictionary holds at most
  // 4096 keys.
  return static_cast<int32_t>(d->count);
}

KELVOR_API int32_t kelvor_settings_keys(const char *settings_json) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "keys") != 0) return KELVOR_E_CONFIG;
  // Builds a JSON array in entry order: members a and b give ["a","b"], an empty object gives [].
  // The appends go unchecked because the builder's oom flag is tested once at the end.
  kelvor::sb_guard sb;
  kelvor__sb_put(sb.get(), "[", 1);
  for (size_t i = 0; i < d->count; ++i) {
    if (i != 0) kelvor__sb_put(sb.get(), ",", 1);
    kelvor__sb_json_str(sb.get(), d->items[i].key, d->items[i].key_len);
  }
  kelvor__sb_put(sb.get(), "]", 1);
  if (sb->oom) return kelvor__fail_oom();
  return kelvor__set_result(sb->buf, sb->len);
}

KELVOR_API int32_t kelvor_settings_has(const char *settings_json, const char *key) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "has") != 0) return KELVOR_E_CONFIG;
  if (key == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "has: NULL key");
  // Only presence matters, so a key holding null gives 1 here although kelvor_settings_get reports
  // it as not found.
  return kelvor__dict_find(d.get(), key, std::strlen(key)) >= 0 ? 1 : 0;
}

KELVOR_API int32_t kelvor_settings_get(const char *settings_json, const char *key) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "get") != 0) return KELVOR_E_CONFIG;
  if (key == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "get: NULL key");
  long i = kelvor__dict_find(d.get(), key, std::strlen(key));
  // An absent key and a null value share one error code; only the last word of the message tells
  // them apart.
  if (i < 0) return kelvor__fail(KELVOR_E_NOTFOUND, "get: key '%s' is %s", key, "absent");
  const kelvor__dict_entry &e = d->items[i];
  if (e.val == nullptr) return kelvor__fail(KELVOR_E_NOTFOUND, "get: key '%s' is %s", key, "null");
  // The value is the decoded text without quotation marks. Numbers keep their spelling, so
  // {"a":1.50} gives 1.50, and an empty string is a successful empty result.
  return kelvor__set_result(e.val, e.val_len);
}

KELVOR_API int32_t kelvor_settings_set(const char *settings_json, const char *key,
                                       const char *value) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "set") != 0) return KELVOR_E_CONFIG;
  size_t key_len = text_len(key);
  size_t val_len = text_len(value);
  // These bytes bypass the parser's UTF-8 check, so they are checked here before they can enter
  // the document. A NULL value passes, an empty key too.
  if (key == nullptr || !kelvor__utf8_valid(key, key_len) ||
      (value != nullptr && !kelvor__utf8_valid(value, val_len)))
    return kelvor__fail(KELVOR_E_CONFIG, "set: key/value must be non-NULL UTF-8");
  // A NULL value is stored as JSON null, while "" is stored as the empty text.
  if (kelvor__dict_set(d.get(), key, key_len, value, val_len, value == nullptr) != 0)
    return kelvor__fail(KELVOR_E_CONFIG, "set: too many keys or out of memory");
  return emit_dict(d.get(), 0);
}

KELVOR_API int32_t kelvor_settings_remove(const char *settings_json, const char *key) {
  dict_guard d;
  if (parse_arg(settings_json, d.get(), "remove") != 0) return KELVOR_E_CONFIG;
  if (key == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "remove: NULL key");
  // The return value is ignored: removing an absent key succeeds and returns the document in
  // canonical form.
  kelvor__dict_remove(d.get(), key, std::strlen(key));
  return emit_dict(d.get(), 0);
}

KELVOR_API int32_t kelvor_settings_merge(const char *base_json, const char *delta_json) {
  dict_guard base;
  if (parse_arg(base_json, base.get(), "merge base") != 0) return KELVOR_E_CONFIG;
  dict_guard delta;
  if (kelvor__settings_arg(delta_json, delta.get(), "merge delta") != 0) return KELVOR_E_CONFIG;
  // Delta entries overwrite or extend the base. A null in the delta is stored, not treated as a
  // removal: {"a":1,"b":2} merged with {"b":null,"c":3} keeps a, sets b to null and adds c.
  for (size_t i = 0; i < delta->count; ++i) {
    const kelvor__dict_entry &e = delta->items[i];
    if (kelvor__dict_set(base.get(), e.key, e.key_len, e.val, e.val_len, e.val == nullptr) != 0)
      return kelvor__fail(KELVOR_E_CONFIG, "merge: too many keys or out of memory");
  }
  // The base holds its own copies, made by kelvor__dict_set, so the delta's memory can go before
  // the result is written.
  kelvor__dict_free(delta.get());
  return emit_dict(base.get(), 0);
}

}  // extern "C"
