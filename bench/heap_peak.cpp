// Interposes malloc, calloc, realloc and free (the library allocates only
// through them) and forwards to glibc's own entry points. Counting is on only
// between heap_track_start and heap_track_stop; the measured calls must free
// only what they allocated in that stretch, which a settings call does once
// the previous results are retired beforehand.
#include "heap_peak.h"

#include <malloc.h>

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);
void __libc_free(void *p);
}

namespace {

bool s_on = false;
long long s_now = 0;
long long s_peak = 0;

void add(void *p) {
  if (p == nullptr) return;
  s_now += static_cast<long long>(malloc_usable_size(p));
  if (s_now > s_peak) s_peak = s_now;
}

void sub(void *p) {
  if (p != nullptr) s_now -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

extern "C" {

void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  if (s_on) add(p);
  return p;
}

void *calloc(size_t n, size_t size) {
  void *p = __libc_calloc(n, size);
  if (s_on) add(p);
  return p;
}

void *realloc(void *p, size_t n) {
  if (!s_on) return __libc_realloc(p, n);
  size_t old = p != nullptr ? malloc_usable_size(p) : 0;
  void *q = __libc_realloc(p, n);
  if (q == nullptr) return nullptr;  // p is untouched
  // A block that moved was copied: old and new were alive together.
  s_now += static_cast<long long>(malloc_usable_size(q));
  if (q == p) s_now -= static_cast<long long>(old);
  if (s_now > s_peak) s_peak = s_now;
  if (q != p) s_now -= static_cast<long long>(old);
  return q;
}

void free(void *p) {
  if (s_on) sub(p);
  __libc_free(p);
}
}

namespace bench {

void heap_track_start() {
  s_now = 0;
  s_peak = 0;
  s_on = true;
}

size_t heap_track_stop() {
  s_on = false;
  return static_cast<size_t>(s_peak);
}

}  // namespace bench
