// The canonical settings text: no whitespace, document order, every
// non-null value a JSON string; optionally with secrets written as "***".
#include "core/alloc.h"
#include "settings/kelvor_json.h"

namespace {

bool hidden(const kelvor__dict_entry &e) {
  return kelvor__is_secret_key(e.key, e.key_len) || kelvor__value_hides_secret(e.val, e.val_len);
}

}  // namespace

extern "C" char *kelvor__dict_json(const kelvor__dict *d, int redact, size_t *out_len) {
  kelvor::sb_guard sb;
  kelvor__sb_put(sb.get(), "{", 1);
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    if (i != 0) kelvor__sb_put(sb.get(), ",", 1);
    kelvor__sb_json_str(sb.get(), e.key, e.key_len);
    kelvor__sb_put(sb.get(), ":", 1);
    if (e.val == nullptr)
      kelvor__sb_put(sb.get(), "null", 4);
    else if (redact && e.val_len != 0 && hidden(e))
      kelvor__sb_put(sb.get(), "\"***\"", 5);
    else
      kelvor__sb_json_str(sb.get(), e.val, e.val_len);
    if (sb->oom) return nullptr;
  }
  kelvor__sb_put(sb.get(), "}", 1);
  if (sb->oom) return nullptr;
  if (out_len != nullptr) *out_len = sb->len;
  return sb.release();
}
