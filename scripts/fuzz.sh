#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time, several
# at once, starting from the seed corpora in fuzz/corpus/ with the
# dictionaries in fuzz/dict/. Prints one line per target with the
# executions reached, and fails when any target finds a crash, a leak or a
# broken check; the input that did it is kept under build-fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   seconds: FUZZ_SECONDS, else 60 (the CI run); a long local run is
#            scripts/fuzz.sh 3600
#   targets: settings scrub dispatch fake_io clients conformance (default all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(settings scrub dispatch fake_io clients conformance)
fi

bash scripts/setup.sh
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVOR_BUILD_FUZZERS=ON -DKELVOR_BUILD_TESTS=OFF -DKELVOR_BUILD_TOOL=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# libFuzzer adds what it finds to the first corpus directory: a scratch copy,
# so the seeds in the repository stay as they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
jobs=$(nproc)
[ "$jobs" -gt "${#targets[@]}" ] && jobs=${#targets[@]}
running=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

passed=0
failed=0
for t in "${targets[@]}"; do
  log="$build/fuzz_$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1 || true)
  if grep -Eq '^==[0-9]+==.*(ERROR|WARNING)|fuzz check failed|runtime error|^SUMMARY' "$log" ||
     [ -z "$runs" ]; then
    failed=$((failed + 1))
    echo "fuzz $t: FOUND a problem after ${runs:-?} executions (log: $log)"
    grep -E 'fuzz check failed|ERROR|runtime error|SUMMARY|Test unit written|Base64' "$log" | head -n 12
  else
    passed=$((passed + 1))
    echo "fuzz $t: ${runs} executions in ${seconds}s, ${cov:-cov: ?}, nothing found"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
