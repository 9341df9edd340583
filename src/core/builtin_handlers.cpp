// The two settings-only handlers: they validate by adding nothing, so
// dispatch returns the canonical settings with an ID, and they decline
// everything else.
#include <cstring>
#include <initializer_list>

#include "core/builtin_types.h"
#include "core/registry.h"
#include "base/status.h"
#include "base/threads.h"
#include "kelvor.h"

namespace {

int32_t settings_only_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  if (cap < 3) return KELVOR_E_BUFFER;
  std::memcpy(out, "{}", 3);
  return KELVOR_OK;
}

constexpr kelvor_handler k_debridsettings = {kelvor::k_debridsettings_type,
                                             KELVOR_CAP_VALIDATE,
                                             settings_only_validate,
                                             nullptr,
                                             nullptr,
                                             nullptr};
constexpr kelvor_handler k_mediaserversettings = {kelvor::k_mediaserversettings_type,
                                                  KELVOR_CAP_VALIDATE,
                                                  settings_only_validate,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};

bool registered(const char *runtime_type) {
  for (int32_t i = 0; i < kelvor__registry_count(); ++i)
    if (std::strcmp(kelvor__registry_at(i)->runtime_type, runtime_type) == 0) return true;
  return false;
}

}  // namespace

namespace kelvor {

bool builtin_type(const char *runtime_type) {
  if (runtime_type == nullptr) return false;
  for (const char *t : k_builtin_types)
    if (std::strcmp(runtime_type, t) == 0) return true;
  return false;
}

}  // namespace kelvor

extern "C" const kelvor_handler *kelvor__builtin_record(int32_t index) {
  switch (index) {
    case 0: return &k_debridsettings;
    case 1: return &k_mediaserversettings;
    default: return nullptr;
  }
}

extern "C" KELVOR_API int32_t kelvor_register_builtin(void) {
  if (int32_t refused = kelvor__refuse_inside("kelvor_register_builtin")) return refused;
  // Both records in one step: no other registration comes between the
  // presence test and the store.
  kelvor::exclusive_lock lock;
  int32_t rc = KELVOR_OK;
  char msg[kelvor::k_error_text_size] = "";
  for (const kelvor_handler *h : {kelvor__builtin_record(0), kelvor__builtin_record(1)}) {
    if (registered(h->runtime_type)) continue;
    int32_t r = kelvor__register_locked(h);
    if (r != KELVOR_OK) {
      rc = r;
      std::strcpy(msg, kelvor_last_error());
    }
  }
  // A later registration clears the status, so the failure is reported once
  // more with the failing registration's own text.
  if (rc != KELVOR_OK) kelvor__fail(rc, "%s", msg);
  return rc;
}
