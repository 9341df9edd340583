// Makes exactly one of the library's allocations fail: the N-th from now,
// counting from 0. A test walks a call through every point where memory may
// run out by raising N until the call succeeds.
#pragma once

#include "core/alloc.h"

namespace test {

inline long g_allocs_before_failure = -1;

inline int refuse_nth() { return g_allocs_before_failure-- == 0 ? 1 : 0; }

// Holds the hook for one scope.
struct fail_nth_alloc {
  explicit fail_nth_alloc(long n) {
    g_allocs_before_failure = n;
    kelvor__set_alloc_hook(&refuse_nth);
  }
  ~fail_nth_alloc() {
    kelvor__set_alloc_hook(nullptr);
    g_allocs_before_failure = -1;
  }
  // Whether the call reached the N-th allocation.
  bool fired() const { return g_allocs_before_failure < 0; }
  fail_nth_alloc(const fail_nth_alloc &) = delete;
  fail_nth_alloc &operator=(const fail_nth_alloc &) = delete;
};

}  // namespace test
