// The prologue of the calls that take a settings document.
#include "settings/settings_arg.h"

#include <cstring>

#include "base/status.h"
#include "kelvor.h"

namespace {

// Parses a NUL-terminated settings text (or NULL); 0, or -8 with the
// parser's message in *msg.
int parse(const char *text, kelvor__dict *d, bool view, const char **msg) {
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  return view ? kelvor__dict_parse_view(text, len, d, msg) : kelvor__dict_parse(text, len, d, msg);
}

}  // namespace

extern "C" {

int32_t kelvor__settings_arg(const char *text, kelvor__dict *d, const char *label, bool view) {
  const char *msg = nullptr;
  if (parse(text, d, view, &msg) != 0) return kelvor__fail(KELVOR_E_CONFIG, "%s: %s", label, msg);
  return KELVOR_OK;
}

int32_t kelvor__settings_runtime_type(const char *text, kelvor__dict *d, const char *op,
                                      const char **rt, size_t *rt_len, bool view) {
  // The label is composed only for a failure: formatting it costs more than
  // parsing a typical document.
  const char *msg = nullptr;
  if (parse(text, d, view, &msg) != 0)
    return kelvor__fail(KELVOR_E_CONFIG, "%s: settings: %s", op, msg);
  const long at = kelvor__dict_find(d, "RuntimeType", 11);
  const kelvor__dict_entry *e = at >= 0 ? &d->items[at] : nullptr;
  if (e == nullptr || e->val == nullptr || e->val_len == 0)
    return kelvor__fail(KELVOR_E_CONFIG, "%s: settings have no RuntimeType", op);
  *rt = e->val;
  *rt_len = e->val_len;
  return KELVOR_OK;
}

}  // extern "C"
