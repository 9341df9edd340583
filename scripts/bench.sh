#!/usr/bin/env bash
# Builds the benchmarks in an optimised build, runs every case with its yyjson
# baseline (repetitions interleaved at random, so drift hits both sides
# alike), measures peak heap, and prints the README's Performance table.
# Usage: scripts/bench.sh [build-dir]; REPETITIONS and MIN_TIME (seconds per
# repetition) tune the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build-perf}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_BUILD_BENCH=ON \
  -DKELVOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelvor_bench kelvor_bench_memory
"$build/bench/kelvor_bench" --benchmark_repetitions="${REPETITIONS:-15}" \
  --benchmark_min_time="${MIN_TIME:-0.1}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$build/bench.csv"
"$build/bench/kelvor_bench_memory" >"$build/bench_memory.txt"
cpu=$(awk -F: '/^model name/ { sub(/^ +/, "", $2); print $2; exit }' /proc/cpuinfo)
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr), $(c++ --version | head -n 1)"
echo
awk -f bench/table.awk "$build/bench.csv" "$build/bench_memory.txt"
