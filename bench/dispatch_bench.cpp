// Dispatch: validate through the settings-only record (with an ID present,
// and with one to generate), and list through a
// record that answers 10,000 items, each beside its baselines.
#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <cstdlib>
#include <cstring>

#include "baseline.h"
#include "documents.h"
#include "kelvor.h"

namespace {

using bench::expect_ok;

void validate(benchmark::State &state, const std::string &doc) {
  kelvor_reset();
  if (!expect_ok(state, kelvor_register_builtin())) return;
  if (!expect_ok(state, kelvor_validate(doc.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_validate(doc.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
  kelvor_reset();
}

void validate_typical(benchmark::State &s) { validate(s, bench::typical_settings()); }
void validate_typical_base(benchmark::State &s) {
  for (auto _ : s) benchmark::DoNotOptimize(bench::yyjson_roundtrip(bench::typical_settings()));
}

// A new source: the document has no ID, so every call generates one from
// the system's random source (no seed is set).
void validate_new_id(benchmark::State &s) { validate(s, bench::typical_settings_without_id()); }
void validate_new_id_base(benchmark::State &s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(bench::yyjson_roundtrip(bench::typical_settings_without_id()));
}

// The library's own normalize of the same document: part of the floor.
void validate_new_id_normalize(benchmark::State &s) {
  bench::time_normalize(s, bench::typical_settings_without_id());
}

// The least an identifier can cost: 16 bytes from one getrandom call.
void getrandom_16(benchmark::State &state) {
  unsigned char b[16];
  for (auto _ : state) {
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
      bench::fail(state, "getrandom failed");
      return;
    }
    benchmark::DoNotOptimize(b);
  }
}

// What the contract alone costs: the first output buffer, 64 KiB of zeros
// and the 64-byte guard after them.
void zero_fill_once() {
  constexpr size_t k_cap = 65536, k_guard = 64;
  auto *buf = static_cast<char *>(std::malloc(k_cap + k_guard));
  benchmark::DoNotOptimize(buf);
  std::memset(buf, 0, k_cap);
  std::memset(buf + k_cap, 0xA5, k_guard);
  benchmark::ClobberMemory();
  std::free(buf);
}

void zero_fill_64k(benchmark::State &state) {
  for (auto _ : state) zero_fill_once();
}

// A host record whose validate adds nothing, as most handlers answer.
int32_t empty_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  if (cap < 3) return KELVOR_E_BUFFER;
  std::memcpy(out, "{}", 3);
  return KELVOR_OK;
}

constexpr kelvor_handler k_validate_record = {"DEBRIDSETTINGS", KELVOR_CAP_VALIDATE,
                                              empty_validate, nullptr, nullptr, nullptr};

// validate of a new source (no ID) through a host record, beside its floor
// timed in one loop: the same work a call cannot avoid, done back to back so
// that the allocator and the caches see what they see in a call.
void validate_host_new_id(benchmark::State &state) {
  kelvor_reset();
  if (!expect_ok(state, kelvor_register(&k_validate_record))) return;
  const std::string &doc = bench::typical_settings_without_id();
  if (!expect_ok(state, kelvor_validate(doc.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_validate(doc.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
  kelvor_reset();
}

// The floor: normalize of the same document, the 64 KiB zero-filled buffer
// with its 64-byte guard, and 16 bytes from one getrandom call.
void validate_host_new_id_floor(benchmark::State &state) {
  const std::string &doc = bench::typical_settings_without_id();
  if (!expect_ok(state, kelvor_settings_normalize(doc.c_str()))) return;
  unsigned char b[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_settings_normalize(doc.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
    zero_fill_once();
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
      bench::fail(state, "getrandom failed");
      return;
    }
    benchmark::DoNotOptimize(b);
  }
}

// A host record whose list answers the same 10,000 items for every folder.
int32_t items_list(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  const std::string &items = bench::list_items();
  if (items.size() + 1 > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, items.c_str(), items.size() + 1);
  return KELVOR_OK;
}

constexpr kelvor_handler k_items_record = {"BENCHLIST", KELVOR_CAP_LIST, nullptr, items_list,
                                           nullptr,     nullptr};

void list_10k(benchmark::State &state) {
  kelvor_reset();
  if (!expect_ok(state, kelvor_register(&k_items_record))) return;
  const char *settings = "{\"RuntimeType\":\"BENCHLIST\",\"ID\":\"bench\"}";
  if (!expect_ok(state, kelvor_list(settings, ""))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_list(settings, ""));
    benchmark::DoNotOptimize(kelvor_result());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::list_items().size()));
  kelvor_reset();
}

void list_10k_base(benchmark::State &state) {
  const std::string &items = bench::list_items();
  for (auto _ : state) benchmark::DoNotOptimize(bench::yyjson_roundtrip(items));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.size()));
}

}  // namespace

BENCHMARK(validate_typical)->Name("validate_typical/kelvor");
BENCHMARK(validate_typical_base)->Name("validate_typical/yyjson");
BENCHMARK(zero_fill_64k)->Name("validate_typical/zero_fill_64k");
BENCHMARK(validate_new_id)->Name("validate_new_id/kelvor");
BENCHMARK(validate_new_id_base)->Name("validate_new_id/yyjson");
BENCHMARK(validate_new_id_normalize)->Name("validate_new_id/normalize");
BENCHMARK(zero_fill_64k)->Name("validate_new_id/zero_fill_64k");
BENCHMARK(getrandom_16)->Name("validate_new_id/getrandom_16");
BENCHMARK(validate_host_new_id)->Name("validate_host_new_id/kelvor");
BENCHMARK(validate_host_new_id_floor)->Name("validate_host_new_id/floor");
BENCHMARK(list_10k)->Name("list_10000_items/kelvor")->Unit(benchmark::kMicrosecond);
BENCHMARK(list_10k_base)->Name("list_10000_items/yyjson")->Unit(benchmark::kMicrosecond);
