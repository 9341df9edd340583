// The transport that stands in when the host installed none: every request
// fails with a fixed error text.
#include <cstring>

#include "base/alloc.h"
#include "core/registry.h"

namespace {

constexpr char k_no_transport[] = "no transport installed (kelvor_set_io)";

int32_t refuse(char **body, char **err) {
  *body = nullptr;
  if (err != nullptr) *err = kelvor__memdup(k_no_transport, sizeof k_no_transport - 1);
  return -1;
}

int32_t null_get(void *, const char *, char **body, int64_t *, char **err) {
  return refuse(body, err);
}

int32_t null_post(void *, const char *, uintptr_t, uintptr_t, char **body, int64_t *, char **err) {
  return refuse(body, err);
}

// The error text came from kelvor__memdup, so it goes back the same way.
void null_free(void *, void *p) { kelvor__free(p); }

constexpr kelvor_io k_null_io = {nullptr, null_get, null_post, null_free};

}  // namespace

extern "C" const kelvor_io *kelvor__null_io(void) { return &k_null_io; }
