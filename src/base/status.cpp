// Status code, error text and the result buffer with its retired results,
// kept per thread (base/threads.h).
#include "base/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/threads.h"
#include "kelvor.h"
#include "shared/status_table.h"

namespace {

using kelvor::status_slot;

// Leaves the current result alone; callers deal with s->result themselves.
void free_retired(status_slot *s) {
  for (int32_t i = 0; i < s->retired_count; ++i) {
    kelvor__free(s->retired[i]);
    s->retired[i] = nullptr;
  }
  s->retired_count = 0;
}

// The copy becomes the current result; the one before is retired (the
// oldest retired one freed when all eight places are taken).
void store_result(status_slot *s, char *copy, size_t len) {
  if (s->result != nullptr) {
    // With eight retired, the oldest at index 0 is freed, the other seven slide down to 0-6 and
    // the count drops to 7, so the result being replaced lands at index 7. Within one frame a
    // result therefore outlives eight further stores and is freed by the ninth.
    if (s->retired_count == kelvor::k_retired_results) {
      kelvor__free(s->retired[0]);
      std::memmove(s->retired, s->retired + 1,
                   sizeof s->retired[0] * (kelvor::k_retired_results - 1));
      s->retired_count = kelvor::k_retired_results - 1;
    }
    s->retired[s->retired_count++] = s->result;
  }
  s->result = copy;
  s->result_len = len;
}

}  // namespace

namespace kelvor {

void slot_release(status_slot *s) {
  free_retired(s);
  kelvor__free(s->result);
  s->result = nullptr;
  s->result_len = 0;
  s->code = 0;
  s->error[0] = '\0';
}

}  // namespace kelvor

extern "C" {

void kelvor__clear_error(void) {
  status_slot *s = kelvor::this_slot();
  if (s == nullptr) return;
  s->code = 0;
  s->error[0] = '\0';
}

int32_t kelvor__fail(int32_t code, const char *fmt, ...) {
  status_slot *s = kelvor::this_slot();
  // The code is returned even without a slot, so a caller can return this call's value directly.
  if (s == nullptr) return code;
  s->code = code;
  va_list ap;
  va_start(ap, fmt);
  // An argument must not point into s->error, such as the text from kelvor_last_error, because
  // vsnprintf may not read from the buffer it writes.
  std::vsnprintf(s->error, sizeof s->error, fmt, ap);
  va_end(ap);
  return code;
}

int32_t kelvor__fail_oom(void) {
  return kelvor__fail(KELVOR_E_CONFIG, "%s", kelvor::k_out_of_memory);
}

int32_t kelvor__set_result(const char *p, size_t len) {
  status_slot *s = kelvor::this_slot();
  if (s == nullptr) return KELVOR_E_CONFIG;
  // Copied before the slot changes: a failure keeps the current result, and p may even point into
  // a result that store_result is about to free.
  char *copy = kelvor__memdup(p, len);
  if (copy == nullptr) return kelvor__fail_oom();
  store_result(s, copy, len);
  return KELVOR_OK;
}

void kelvor__take_result(char *copy, size_t len) {
  status_slot *s = kelvor::this_slot();
  // Ownership has already passed to this function, so without a slot to hold the text it is freed
  // here.
  if (s == nullptr) {
    kelvor__free(copy);
    return;
  }
  store_result(s, copy, len);
}

void kelvor__begin_frame(void) {
  status_slot *s = kelvor::this_slot();
  if (s == nullptr) return;
  s->code = 0;
  s->error[0] = '\0';
  // Must come before the current result is retired, or that result would be freed too. It stays
  // readable into the new frame.
  free_retired(s);
  if (s->result != nullptr) {
    s->retired[0] = s->result;
    s->retired_count = 1;
  }
  // The pointer has moved to retired[0]; keeping it here as well would lead to a double free.
  s->result = nullptr;
  s->result_len = 0;
}

KELVOR_API const char *kelvor_version(void) { return KELVOR_VERSION_STRING; }

KELVOR_API int32_t kelvor_abi_version(void) { return KELVOR_ABI_VERSION; }

// A thread without a block reads the status of the block it could not get.
KELVOR_API int32_t kelvor_last_code(void) {
  const status_slot *s = kelvor::this_slot();
  return s != nullptr ? s->code : KELVOR_E_CONFIG;
}

KELVOR_API const char *kelvor_last_error(void) {
  const status_slot *s = kelvor::this_slot();
  return s != nullptr ? s->error : kelvor::k_out_of_memory;
}

KELVOR_API const char *kelvor_result(void) {
  const status_slot *s = kelvor::this_slot();
  return s != nullptr && s->result != nullptr ? s->result : "";
}

KELVOR_API int32_t kelvor_result_len(void) {
  const status_slot *s = kelvor::this_slot();
  // An empty result and no result both give 0.
  return s != nullptr && s->result != nullptr ? static_cast<int32_t>(s->result_len) : 0;
}

KELVOR_API const char *kelvor_strerror(int32_t code) {
  const char *text = kelvor::status_text(code);
  return text != nullptr ? text : "unknown";
}
}
