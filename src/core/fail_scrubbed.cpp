// Reporting a failure whose message may quote settings values: formatted
// into an error-text-sized buffer, scrubbed, then reported.
#include "core/fail_scrubbed.h"

#include <cstdarg>
#include <cstdio>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/status.h"
#include "settings/scrub.h"

namespace kelvor {

int32_t fail_scrubbed(int32_t code, const kelvor__dict *d, const char *fmt, ...) {
  char msg[k_error_text_size];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  heap_text scrubbed(kelvor__scrub(msg, d));
  return kelvor__fail(code, "%s", scrubbed ? scrubbed.get() : "(error)");
}

}  // namespace kelvor
