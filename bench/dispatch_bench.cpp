// Dispatch: validate through the settings-only record (with an ID present,
// and with one to generate), and list through a record that answers list
// outputs of every size the list path tells apart, each beside its
// baselines.
#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

constexpr kelvor_handler k_validate_record = {
    "DEBRIDSETTINGS", KELVOR_CAP_VALIDATE, empty_validate, nullptr, nullptr, nullptr};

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

// A host record whose list answers list_output: the folder argument names
// its items, "n" or "n e" (the escaped form).
int32_t items_list(const kelvor_io *, const char *, const char *folder, char *out, int32_t cap) {
  char *rest = nullptr;
  const int n = static_cast<int>(std::strtol(folder, &rest, 10));
  const std::string &items = bench::list_output(n, *rest == ' ');
  if (items.size() + 1 > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, items.c_str(), items.size() + 1);
  return KELVOR_OK;
}

constexpr kelvor_handler k_items_record = {"BENCHLIST", KELVOR_CAP_LIST, nullptr,
                                           items_list,  nullptr,         nullptr};

void list_items(benchmark::State &state, int n, bool escaped) {
  kelvor_reset();
  if (!expect_ok(state, kelvor_register(&k_items_record))) return;
  const char *settings = "{\"RuntimeType\":\"BENCHLIST\",\"ID\":\"bench\"}";
  const std::string folder = std::to_string(n) + (escaped ? " e" : "");
  if (!expect_ok(state, kelvor_list(settings, folder.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_list(settings, folder.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
  const std::string &items = bench::list_output(n, escaped);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.size()));
  kelvor_reset();
}

void list_items_base(benchmark::State &state, int n, bool escaped) {
  const std::string &items = bench::list_output(n, escaped);
  for (auto _ : state) benchmark::DoNotOptimize(bench::yyjson_roundtrip(items));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.size()));
}

// The list cases: 10,000 and 40,000 items, and one item below and one above
// every size at which the list path changes: each buffer that dispatch
// offers (the output, NUL included, fits it or needs the next), of which
// 1 MiB is also the length from which an output with items that are not
// plain is read item by item rather than as one document; that one is
// timed with escaped items too. The largest buffer has no case above it:
// such an output is refused.
void register_list_cases() {
  struct list_case {
    int n;
    bool escaped;
  };
  std::vector<list_case> cases = {{10000, false}, {40000, false}};
  for (size_t cap : {size_t{262144}, size_t{1048576}, size_t{4194304}, size_t{16777216}}) {
    const int below = bench::list_items_fitting(cap);
    cases.push_back({below, false});
    if (cap != 16777216) cases.push_back({below + 1, false});
  }
  const int escaped_below = bench::list_items_fitting(1048576, true);
  cases.push_back({escaped_below, true});
  cases.push_back({escaped_below + 1, true});
  for (const list_case &c : cases) {
    const std::string name =
        "list_" + std::to_string(c.n) + (c.escaped ? "_escaped" : "") + "_items";
    benchmark::RegisterBenchmark((name + "/kelvor").c_str(), list_items, c.n, c.escaped)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/yyjson").c_str(), list_items_base, c.n, c.escaped)
        ->Unit(benchmark::kMicrosecond);
  }
}

const bool k_list_cases = (register_list_cases(), true);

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
