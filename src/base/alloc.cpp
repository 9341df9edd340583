// Library allocation: plain malloc and friends, with a hook that a test build
// uses to make chosen allocations fail, and a count of the blocks alive.
#include "base/alloc.h"

#include <atomic>
#include <cstring>

#include "base/json_read.h"

namespace {
// Both are shared by every thread: the hook is read on each allocation, and
// the count is a test's measure, kept with a relaxed load and store rather
// than a locked step, so that no allocation pays for it: exact while one
// thread allocates at a time (as in every test that reads it), an
// approximation while several do.
std::atomic<kelvor__alloc_hook_fn> s_alloc_hook{nullptr};
std::atomic<long> s_live{0};

void count(long step) {
  s_live.store(s_live.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
}

bool refused() {
  kelvor__alloc_hook_fn hook = s_alloc_hook.load(std::memory_order_relaxed);
  return hook != nullptr && hook() != 0;
}

void *counted(void *p) {
  if (p != nullptr) count(1);
  return p;
}

void *alc_malloc(void *, size_t n) { return kelvor__malloc(n); }
void *alc_realloc(void *, void *p, size_t, size_t n) { return kelvor__realloc(p, n); }
void alc_free(void *, void *p) { kelvor__free(p); }
}  // namespace

extern "C" {

const yyjson_alc kelvor__yyjson_alc = {alc_malloc, alc_realloc, alc_free, nullptr};

void kelvor__set_alloc_hook(kelvor__alloc_hook_fn hook) {
  s_alloc_hook.store(hook, std::memory_order_relaxed);
}

long long kelvor__alloc_live(void) { return s_live.load(std::memory_order_relaxed); }

void *kelvor__malloc(size_t n) {
  if (refused()) return nullptr;
  return counted(std::malloc(n == 0 ? 1 : n));
}

void *kelvor__calloc(size_t n, size_t size) {
  if (refused()) return nullptr;
  return counted(std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size));
}

void *kelvor__realloc(void *p, size_t n) {
  if (refused()) return nullptr;
  void *q = std::realloc(p, n == 0 ? 1 : n);
  // Growing an existing block keeps the count; only a fresh block adds one.
  if (p == nullptr) return counted(q);
  return q;
}

void kelvor__free(void *p) {
  if (p == nullptr) return;
  count(-1);
  std::free(p);
}

void *kelvor__calloc_uncounted(size_t n, size_t size) { return std::calloc(n, size); }

void kelvor__free_uncounted(void *p) { std::free(p); }

char *kelvor__memdup(const char *p, size_t n) {
  char *q = static_cast<char *>(kelvor__malloc(n + 1));
  if (q == nullptr) return nullptr;
  if (n != 0) std::memcpy(q, p, n);
  q[n] = '\0';
  return q;
}
}
