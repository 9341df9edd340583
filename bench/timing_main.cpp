// Runs the selected cases; exits non-zero when any case could not run, so a
// smoke run fails once a case rots.
#include <benchmark/benchmark.h>

#include "baseline.h"

int main(int argc, char **argv) {
  // The allocator keeps glibc's defaults, as in a host process: whatever
  // fresh pages or trimming a call causes is part of its cost.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::failed_cases() == 0 ? 0 : 1;
}
