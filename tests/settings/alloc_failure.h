// Makes the library's allocations fail from the N-th one on (counting from
// 0), so a test can walk a call through every point where memory may run out.
#pragma once

#include "core/alloc.h"

namespace settings_test {

inline long g_allowed = -1;

inline int refuse_when_spent() {
  if (g_allowed < 0) return 0;
  if (g_allowed == 0) return 1;
  --g_allowed;
  return 0;
}

// Installs the hook for one scope; n < 0 lets every allocation through.
struct fail_from {
  explicit fail_from(long n) {
    g_allowed = n;
    kelvor__set_alloc_hook(&refuse_when_spent);
  }
  ~fail_from() {
    kelvor__set_alloc_hook(nullptr);
    g_allowed = -1;
  }
  fail_from(const fail_from &) = delete;
  fail_from &operator=(const fail_from &) = delete;
};

}  // namespace settings_test
