// Runs the selected cases; exits non-zero when any case could not run, so a
// smoke run fails once a case rots.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "baseline.h"

int main(int argc, char **argv) {
  // glibc moves its mmap and trim thresholds as blocks come and go, so
  // whether a large buffer costs fresh pages would depend on the cases run
  // before it. Fixed thresholds keep freed memory in the heap for both sides
  // alike: the figures are the work of the calls, not the page faults.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::failed_cases() == 0 ? 0 : 1;
}
