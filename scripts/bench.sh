#!/usr/bin/env bash
# Builds the benchmarks in an optimised build, runs every case with its yyjson
# baseline (repetitions interleaved at random, so drift hits both sides
# alike), measures peak heap, and prints the table of docs/performance.md.
# Usage: scripts/bench.sh [build-dir]; REPETITIONS and MIN_TIME (seconds per
# repetition) tune the run. BASELINE=DIR, a checkout of another commit (for
# example `git worktree add --detach DIR main`), times that commit's library
# in the same run with the same benchmark cases, and the table gives its
# ratios beside this build's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build-perf}
configure() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_BUILD_BENCH=ON \
    -DKELVOR_BUILD_TESTS=OFF "${@:2}" >/dev/null
  cmake --build "$1" -j"$(nproc)" --target kelvor_bench kelvor_bench_memory
}
# One timing run of a build's benchmarks, as CSV of the aggregates.
time_cases() {
  "$1/bench/kelvor_bench" --benchmark_repetitions="${REPETITIONS:-15}" \
    --benchmark_min_time="${MIN_TIME:-0.1}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=csv >"$2"
}
configure "$build" -DKELVOR_BENCH_LIBRARY=
tables=("$build/bench.csv" "$build/bench_memory.txt")
if [[ -n ${BASELINE:-} ]]; then
  base_lib="$build-baseline-lib"
  cmake -S "$BASELINE" -B "$base_lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_BUILD_TESTS=OFF \
    -DKELVOR_BUILD_TOOL=OFF >/dev/null
  cmake --build "$base_lib" -j"$(nproc)" --target kelvor
  lib=$(find "$base_lib" -maxdepth 1 -name 'lib*.so' | head -n 1)
  configure "$build-baseline" -DKELVOR_BENCH_LIBRARY="$(realpath "$lib")"
  # One after the other, in the same minutes.
  time_cases "$build" "$build/bench.csv"
  time_cases "$build-baseline" "$build-baseline/bench.csv"
  "$build-baseline/bench/kelvor_bench_memory" >"$build-baseline/bench_memory.txt"
  tables+=("$build-baseline/bench.csv" "$build-baseline/bench_memory.txt")
else
  time_cases "$build" "$build/bench.csv"
fi
"$build/bench/kelvor_bench_memory" >"$build/bench_memory.txt"
cpu=$(awk -F: '/^model name/ { sub(/^ +/, "", $2); print $2; exit }' /proc/cpuinfo)
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr), $(c++ --version | head -n 1)"
echo
awk -f bench/table.awk "${tables[@]}"
