// kelvor_scrub of a 300-byte message with the typical settings, beside
// yyjson reading and writing those settings and copying the message.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "baseline.h"
#include "documents.h"
#include "kelvor.h"

namespace {

// The setup call is checked for its return code and its text before timing starts, so a scrub that
// returns success but leaves the key in place is not timed.
void scrub_300b(benchmark::State &state) {
  const std::string &msg = bench::scrub_message();
  const std::string &doc = bench::typical_settings();
  if (!bench::expect_ok(state, kelvor_scrub(msg.c_str(), doc.c_str()))) return;
  // Searches for the plain spelling, the one the message quotes after "invalid key".
  if (std::strstr(kelvor_result(), bench::typical_api_key().c_str()) != nullptr) {
    bench::fail(state, "the key survived the scrub");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_scrub(msg.c_str(), doc.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
}

void scrub_300b_base(benchmark::State &state) {
  const std::string &msg = bench::scrub_message();
  const std::string &doc = bench::typical_settings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::yyjson_roundtrip(doc));
    // 301 bytes: the message and its terminating NUL.
    char *copy = static_cast<char *>(std::malloc(msg.size() + 1));
    std::memcpy(copy, msg.c_str(), msg.size() + 1);
    // Makes the copy observable; otherwise the compiler could drop the unused allocation and the
    // memcpy.
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
}

}  // namespace

BENCHMARK(scrub_300b)->Name("scrub_300_bytes/kelvor");
BENCHMARK(scrub_300b_base)->Name("scrub_300_bytes/yyjson");
