#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/guid.h"
#include "kelvor.h"

namespace {

// Checks the text layout of one identifier.
bool well_formed(const char *g) {
  if (std::strlen(g) != 36) return false;
  for (int p = 0; p < 36; ++p) {
    bool dash = p == 8 || p == 13 || p == 18 || p == 23;
    if (dash ? g[p] != '-' : std::strchr("0123456789abcdef", g[p]) == nullptr) return false;
  }
  return g[14] == '4' && std::strchr("89ab", g[19]) != nullptr;
}

// The 16 bytes of an identifier text.
void id_bytes(const char *g, unsigned char b[16]) {
  int n = 0;
  for (const char *p = g; *p != '\0' && n < 16; p += 2) {
    if (*p == '-') ++p;
    unsigned v = 0;
    std::sscanf(p, "%2x", &v);
    b[n++] = static_cast<unsigned char>(v);
  }
}

constexpr uint64_t k_golden = 0x9e3779b97f4a7c15ULL;

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t unshift(uint64_t z, int k) {
  uint64_t x = z;
  for (int i = 0; i < 64 / k + 1; ++i) x = z ^ (x >> k);
  return x;
}

uint64_t inverse(uint64_t a) {  // of an odd number, modulo 2^64
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

uint64_t unmix(uint64_t z) {
  z = unshift(z, 31) * inverse(0x94d049bb133111ebULL);
  z = unshift(z, 27) * inverse(0xbf58476d1ce4e5b9ULL);
  return unshift(z, 30);
}

uint64_t word(const unsigned char *b) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = w << 8 | b[i];
  return w;
}

// Whether the identifier's two halves are consecutive SplitMix64 outputs
// (the fallback's shape), trying the four bits of byte 6 that the version
// overwrote; the two bits of byte 8 are left out of the comparison.
bool splitmix_pair(const char *g) {
  unsigned char b[16];
  id_bytes(g, b);
  uint64_t second = word(b + 8) & ~uint64_t{0xC0};
  for (unsigned hi = 0; hi < 16; ++hi) {
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | hi << 4);
    uint64_t state = unmix(word(b)) - k_golden;
    if ((mix(state + 2 * k_golden) & ~uint64_t{0xC0}) == second) return true;
  }
  return false;
}

// In a child: takes every file descriptor its limit allows, so that
// /dev/urandom cannot be opened (exit 10 to 12 when that fails).
void take_every_descriptor() {
  rlimit lim{16, 16};
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(10);
  while (open("/dev/null", O_RDONLY) >= 0) {}
  if (errno != EMFILE) _exit(11);
  if (std::FILE *f = std::fopen("/dev/urandom", "rb")) {
    std::fclose(f);
    _exit(12);  // a descriptor was still free: the test proves nothing
  }
}

TEST(Guid, SeededSequence) {
  kelvor_set_id_seed(0);
  char a[37], b[37];
  kelvor::new_guid(a);
  kelvor::new_guid(b);
  EXPECT_STREQ(a, "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
  EXPECT_STREQ(b, "4f450980-185d-4406-ac81-4c72a8b88bf8");
  kelvor_set_id_seed(0);  // the same seed repeats the sequence
  kelvor::new_guid(a);
  EXPECT_STREQ(a, "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
  kelvor_reset();
}

TEST(Guid, RandomIdentifiersHaveTheVersion4Layout) {
  kelvor_reset();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char g[37];
    kelvor::new_guid(g);
    EXPECT_TRUE(well_formed(g)) << g;
    EXPECT_FALSE(splitmix_pair(g)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The detector itself: seeded identifiers are SplitMix64 pairs.
TEST(Guid, SeededIdentifiersAreSplitMixPairs) {
  kelvor_set_id_seed(12345);
  char g[37];
  kelvor::new_guid(g);
  EXPECT_TRUE(splitmix_pair(g)) << g;
  kelvor_reset();
}

// A process with no file descriptor left still gets random identifiers, not
// the fallback sequence. The child takes every descriptor its limit allows.
TEST(Guid, RandomWithoutFreeFileDescriptors) {
  kelvor_reset();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    take_every_descriptor();
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
      char g[37];
      kelvor::new_guid(g);
      if (!well_formed(g)) _exit(13);
      if (splitmix_pair(g)) _exit(14);
      seen.insert(g);
    }
    _exit(seen.size() == 20 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 open, 12 descriptor left, 13 layout, "
                                       "14 fallback sequence, 15 repeated identifier";
}

// Where the getrandom system call is refused with ENOSYS (a kernel older
// than 3.17), identifiers come from /dev/urandom; where that cannot be
// opened either, from the fallback sequence. The child refuses the call
// with a seccomp filter; an emulator that takes no filter skips the test.
TEST(Guid, FallsBackWhenTheSystemCallIsMissing) {
  struct Case {
    const char *name;
    bool descriptors_left;
    bool fallback_sequence;
  };
  constexpr Case cases[] = {
      {"/dev/urandom read", true, false},
      {"no descriptor: fallback sequence", false, true},
  };
  for (const Case &c : cases) {
    kelvor_reset();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      sock_filter code[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        _exit(20);
      unsigned char probe[16];
      if (syscall(SYS_getrandom, probe, sizeof probe, 0) != -1 || errno != ENOSYS) _exit(21);
      if (!c.descriptors_left) take_every_descriptor();
      std::set<std::string> seen;
      for (int i = 0; i < 20; ++i) {
        char g[37];
        kelvor::new_guid(g);
        if (!well_formed(g)) _exit(13);
        if (splitmix_pair(g) != c.fallback_sequence) _exit(14);
        seen.insert(g);
      }
      _exit(seen.size() == 20 ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "no seccomp filter here (an emulator?)";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << c.name << ": 10 setrlimit, 11 open, 12 descriptor left, 13 layout, 14 source, "
        << "15 repeated identifier, 21 the filter let getrandom through";
  }
}

}  // namespace
