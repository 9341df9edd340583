// The prologue of the calls that take a settings document.
#include "settings/settings_arg.h"

#include <cstdio>
#include <cstring>

#include "base/status.h"
#include "kelvor.h"

extern "C" {

int32_t kelvor__settings_arg(const char *text, kelvor__dict *d, const char *label, bool view) {
  const char *msg = nullptr;
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  if ((view ? kelvor__dict_parse_view(text, len, d, &msg) : kelvor__dict_parse(text, len, d, &msg)) != 0)
    return kelvor__fail(KELVOR_E_CONFIG, "%s: %s", label, msg);
  return KELVOR_OK;
}

int32_t kelvor__settings_runtime_type(const char *text, kelvor__dict *d, const char *op,
                                      const char **rt, size_t *rt_len) {
  char label[64];
  std::snprintf(label, sizeof label, "%s: settings", op);
  if (kelvor__settings_arg(text, d, label) != KELVOR_OK) return KELVOR_E_CONFIG;
  const long at = kelvor__dict_find(d, "RuntimeType", 11);
  const kelvor__dict_entry *e = at >= 0 ? &d->items[at] : nullptr;
  if (e == nullptr || e->val == nullptr || e->val_len == 0)
    return kelvor__fail(KELVOR_E_CONFIG, "%s: settings have no RuntimeType", op);
  *rt = e->val;
  *rt_len = e->val_len;
  return KELVOR_OK;
}

}  // extern "C"
