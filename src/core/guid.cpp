// Identifiers for settings documents: version-4 UUID layout over 16 bytes
// from the kernel's random source (the getrandom system call, else
// /dev/urandom), or from SplitMix64 when seeded or when neither can be read.
#include "core/guid.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

// The getrandom system call is made directly: Android's C library has the
// getrandom() function only from API 28 (glibc from 2.25), the kernel has
// the call from Linux 3.17; an older kernel answers ENOSYS and /dev/urandom
// is read instead.
#include <sys/syscall.h>
#include <unistd.h>

#include "base/status.h"
#include "base/threads.h"
#include "kelvor.h"

namespace {

// The seeded mode of kelvor_set_id_seed and the state its sequence advances.
// The mode and the seed change under the exclusive lock; the dispatches that
// advance a sequence hold the shared lock, so they step it under s_sequence.
bool s_seeded = false;
uint64_t s_seed = 0;

uint64_t s_fallback = 0;
pthread_mutex_t s_sequence = PTHREAD_MUTEX_INITIALIZER;

constexpr uint64_t k_golden = 0x9e3779b97f4a7c15ULL;

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Two SplitMix64 outputs, least significant byte first.
void splitmix16(uint64_t *state, unsigned char b[16]) {
  uint64_t a = mix(*state + k_golden);
  uint64_t c = mix(*state + 2 * k_golden);
  *state += 2 * k_golden;
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<unsigned char>(a >> (8 * i));
    b[8 + i] = static_cast<unsigned char>(c >> (8 * i));
  }
}

// One system call and no file descriptor, so a process that has run out of
// descriptors still gets random bytes. False when the call is missing
// (ENOSYS, or a filter that refuses it), fails, or gives fewer than 16 bytes.
bool read_getrandom(unsigned char b[16]) {
#if defined(SYS_getrandom)
  for (;;) {
    long got = syscall(SYS_getrandom, b, 16, 0);
    if (got == 16) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
#else
  (void)b;
  return false;
#endif
}

bool read_urandom(unsigned char b[16]) {
  std::FILE *f = std::fopen("/dev/urandom", "rb");
  if (f == nullptr) return false;
  size_t got = std::fread(b, 1, 16, f);
  std::fclose(f);
  return got == 16;
}

}  // namespace

namespace kelvor {

void new_guid(char out[37]) {
  unsigned char b[16];
  if (s_seeded) {
    pthread_mutex_lock(&s_sequence);
    splitmix16(&s_seed, b);
    pthread_mutex_unlock(&s_sequence);
  } else if (!read_getrandom(b) && !read_urandom(b)) {
    pthread_mutex_lock(&s_sequence);
    if (s_fallback == 0)
      s_fallback = static_cast<uint64_t>(std::time(nullptr)) ^
                   (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s_fallback)) << 16) ^
                   static_cast<uint64_t>(std::clock());
    splitmix16(&s_fallback, b);
    pthread_mutex_unlock(&s_sequence);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  constexpr char hex[] = "0123456789abcdef";
  // Where each byte's two digits go, the dashes standing before bytes 4, 6,
  // 8 and 10.
  constexpr unsigned char at[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 16; ++i) {
    out[at[i]] = hex[b[i] >> 4];
    out[at[i] + 1] = hex[b[i] & 0x0F];
  }
  out[8] = out[13] = out[18] = out[23] = '-';
  out[36] = '\0';
}

void guid_reset() { s_seeded = false; }

}  // namespace kelvor

extern "C" KELVOR_API void kelvor_set_id_seed(uint64_t seed) {
  if (kelvor__refuse_inside("kelvor_set_id_seed") != KELVOR_OK) return;
  kelvor::exclusive_lock lock;
  s_seed = seed;
  s_seeded = true;
}
