// Shared by the fuzz targets: splitting one input into NUL-separated parts,
// an optional refused allocation, and the checks every target ends with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "kelvor.h"

namespace fuzz {

// The input cut at its NUL bytes into at most n parts (the last part keeps
// any further NULs, which C texts then end at).
inline std::vector<std::string> split(const uint8_t *data, size_t size, size_t n) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < size && parts.size() + 1 < n; ++i) {
    if (data[i] == 0) {
      parts.emplace_back(reinterpret_cast<const char *>(data + start), i - start);
      start = i + 1;
    }
  }
  parts.emplace_back(reinterpret_cast<const char *>(data + start), size - start);
  while (parts.size() < n) parts.emplace_back();
  return parts;
}

// Stops the run with a message: libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

inline void check(bool ok, const char *what, const std::string &detail = "") {
  if (!ok) fail(what, detail);
}

// Makes the n-th allocation from now fail (0: none), so that the fuzzer also
// walks the paths where memory runs out.
inline long long g_fail_at = 0;
inline long long g_seen = 0;
inline int refuse_nth() { return ++g_seen == g_fail_at ? 1 : 0; }
inline void fail_allocation(long long n) {
  g_fail_at = n;
  g_seen = 0;
  kelvor__set_alloc_hook(n > 0 ? &refuse_nth : nullptr);
}
inline bool refused_one() { return g_fail_at > 0 && g_seen >= g_fail_at; }

// Every input ends here: no status outside the table, and after two resets
// and the fixture reset no library block is left.
inline void end_of_input(long long live_before) {
  kelvor__set_alloc_hook(nullptr);
  kelvor_reset();
  kelvor_reset();
  kelvor_fake_io_reset();
  long long live = kelvor__alloc_live();
  if (live != live_before)
    fail("library blocks left after a reset", std::to_string(live - live_before));
}

}  // namespace fuzz
