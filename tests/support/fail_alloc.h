// Makes the library's allocations fail from a chosen point, so a test can
// walk a call through every place where memory may run out by raising N
// until the call succeeds. Counting starts at 0 with the first allocation
// after the guard is made.
#pragma once

#include "base/alloc.h"

namespace test {

struct alloc_refusal {
  long allowed = -1;  // allocations still granted; -1 when no guard is active
  bool once = false;  // refuse only the N-th allocation, grant the later ones
};
inline alloc_refusal g_refusal;

inline int refuse_hook() {
  alloc_refusal &r = g_refusal;
  if (r.allowed < 0) return 0;
  if (r.allowed > 0) {
    --r.allowed;
    return 0;
  }
  if (r.once) r.allowed = -1;
  return 1;
}

// Holds the hook for one scope.
class alloc_guard {
 public:
  alloc_guard(long n, bool once) {
    g_refusal = alloc_refusal{n, once};
    kelvor__set_alloc_hook(&refuse_hook);
  }
  ~alloc_guard() {
    kelvor__set_alloc_hook(nullptr);
    g_refusal = alloc_refusal{};
  }
  alloc_guard(const alloc_guard &) = delete;
  alloc_guard &operator=(const alloc_guard &) = delete;
};

// Refuses exactly the N-th allocation.
struct fail_nth_alloc : alloc_guard {
  explicit fail_nth_alloc(long n) : alloc_guard(n, true) {}
  // Whether the call reached the N-th allocation.
  bool fired() const { return g_refusal.allowed < 0; }
};

// Refuses every allocation from the N-th on; n < 0 lets all through.
struct fail_from : alloc_guard {
  explicit fail_from(long n) : alloc_guard(n, false) {}
};

}  // namespace test
