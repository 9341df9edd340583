// Library allocation: plain malloc and friends, with a hook that a test build
// uses to make chosen allocations fail, and a count of the blocks alive.
#include "base/alloc.h"

#include <cstring>

#include "base/json_read.h"

namespace {
kelvor__alloc_hook_fn s_alloc_hook = nullptr;
long long s_live = 0;

bool refused() { return s_alloc_hook != nullptr && s_alloc_hook() != 0; }

void *counted(void *p) {
  if (p != nullptr) ++s_live;
  return p;
}

void *alc_malloc(void *, size_t n) { return kelvor__malloc(n); }
void *alc_realloc(void *, void *p, size_t, size_t n) { return kelvor__realloc(p, n); }
void alc_free(void *, void *p) { kelvor__free(p); }
}  // namespace

extern "C" {

const yyjson_alc kelvor__yyjson_alc = {alc_malloc, alc_realloc, alc_free, nullptr};

void kelvor__set_alloc_hook(kelvor__alloc_hook_fn hook) { s_alloc_hook = hook; }

long long kelvor__alloc_live(void) { return s_live; }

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
  --s_live;
  std::free(p);
}

char *kelvor__memdup(const char *p, size_t n) {
  char *q = static_cast<char *>(kelvor__malloc(n + 1));
  if (q == nullptr) return nullptr;
  if (n != 0) std::memcpy(q, p, n);
  q[n] = '\0';
  return q;
}
}
