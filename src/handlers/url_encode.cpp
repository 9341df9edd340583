// Percent-encoding of the values the clients put into URL queries and paths.
#include <cstring>

#include "base/percent_encode.h"
#include "handlers/toolkit.h"

namespace kelvor {

char *brennal_percent_encode(const char *s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s);
  sb_guard out;
  kelvor__sb_percent_encode(out.get(), s, n);
  if (out->oom) return nullptr;
  return out.release();
}

}  // namespace kelvor
