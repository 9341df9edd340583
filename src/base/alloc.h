// Heap allocation used by every module of the library, and the RAII holders
// that keep one owner per allocation.
//
// All library allocations go through kelvor__malloc / kelvor__realloc /
// kelvor__free (and yyjson's through kelvor__yyjson_alc, declared in
// base/json_read.h over the same functions), so a test build can
// count them and make the N-th one fail. A block from these functions goes
// back through kelvor__free, and only such a block does: the count of live
// blocks stays exact. (Texts a host transport hands out are the host's and
// go back through that transport's free, or the C library's free.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" {
void *kelvor__malloc(size_t n);
void *kelvor__calloc(size_t n, size_t size);
void *kelvor__realloc(void *p, size_t n);
void kelvor__free(void *p);
// A heap copy of n bytes with a NUL after them, or NULL.
char *kelvor__memdup(const char *p, size_t n);

// Test hook: when set, called before every allocation; returning non-zero
// makes that allocation fail.
typedef int (*kelvor__alloc_hook_fn)(void);
void kelvor__set_alloc_hook(kelvor__alloc_hook_fn hook);
// Blocks allocated through the functions above and not yet freed, counted
// whether or not a hook is installed: exact while one thread at a time
// allocates, an approximation while several threads do (the count costs
// no locked step).
long long kelvor__alloc_live(void);

// The library's own bookkeeping (the per-thread blocks of base/threads.h):
// neither counted nor refused by the hook, so a test that counts blocks or
// fails the N-th one meets only the blocks of the calls it makes.
void *kelvor__calloc_uncounted(size_t n, size_t size);
void kelvor__free_uncounted(void *p);
}

namespace kelvor {

struct heap_free {
  void operator()(void *p) const noexcept { kelvor__free(p); }
};
// A heap text owned by the library.
using heap_text = std::unique_ptr<char, heap_free>;

}  // namespace kelvor
