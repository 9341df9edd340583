// Status code, error text and the result buffer with its retired results.
#include "base/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/limits.h"
#include "kelvor.h"

namespace {

int32_t s_code = 0;
char s_error[kelvor::k_error_text_size];
char *s_result = nullptr;
size_t s_result_len = 0;
char *s_retired[kelvor::k_retired_results];
int32_t s_retired_count = 0;

constexpr const char *k_status_text[] = {
    "buffer too small", "config", "write refused", "not supported", "protocol",
    "network",          "rate limited", "not found", "auth",        "ok",
};

void free_retired() {
  for (int32_t i = 0; i < s_retired_count; ++i) {
    kelvor__free(s_retired[i]);
    s_retired[i] = nullptr;
  }
  s_retired_count = 0;
}

}  // namespace

extern "C" {

void kelvor__clear_error(void) {
  s_code = 0;
  s_error[0] = '\0';
}

int32_t kelvor__fail(int32_t code, const char *fmt, ...) {
  s_code = code;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s_error, sizeof s_error, fmt, ap);
  va_end(ap);
  return code;
}

int32_t kelvor__fail_oom(void) {
  return kelvor__fail(KELVOR_E_CONFIG, "%s", kelvor::k_out_of_memory);
}

int32_t kelvor__set_result(const char *p, size_t len) {
  char *copy = kelvor__memdup(p, len);
  if (copy == nullptr) return kelvor__fail_oom();
  kelvor__take_result(copy, len);
  return KELVOR_OK;
}

void kelvor__take_result(char *copy, size_t len) {
  if (s_result != nullptr) {
    if (s_retired_count == kelvor::k_retired_results) {
      kelvor__free(s_retired[0]);
      std::memmove(s_retired, s_retired + 1, sizeof s_retired[0] * (kelvor::k_retired_results - 1));
      s_retired_count = kelvor::k_retired_results - 1;
    }
    s_retired[s_retired_count++] = s_result;
  }
  s_result = copy;
  s_result_len = len;
}

void kelvor__begin_frame(void) {
  kelvor__clear_error();
  free_retired();
  if (s_result != nullptr) {
    s_retired[0] = s_result;
    s_retired_count = 1;
  }
  s_result = nullptr;
  s_result_len = 0;
}

KELVOR_API const char *kelvor_version(void) { return KELVOR_VERSION_STRING; }

KELVOR_API int32_t kelvor_abi_version(void) { return KELVOR_ABI_VERSION; }

KELVOR_API int32_t kelvor_last_code(void) { return s_code; }

KELVOR_API const char *kelvor_last_error(void) { return s_error; }

KELVOR_API const char *kelvor_result(void) { return s_result != nullptr ? s_result : ""; }

KELVOR_API int32_t kelvor_result_len(void) {
  return s_result != nullptr ? static_cast<int32_t>(s_result_len) : 0;
}

KELVOR_API const char *kelvor_strerror(int32_t code) {
  uint32_t i = static_cast<uint32_t>(code) + 9u;
  return i <= 9u ? k_status_text[i] : "unknown";
}
}
