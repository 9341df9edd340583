#!/usr/bin/env bash
# Installs what is missing, builds the library and its tests, and runs every
# test; then the same suite against the self-contained library (yyjson
# compiled in, static C++ runtime: the build an app ships) in its own build
# folder, <build-dir>-self-contained, with the same extra arguments
# (KELVOR_TEST_SELF_CONTAINED=0 leaves that second run out).
# Usage: scripts/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${1:-build}
shift || true

# Configures, builds and tests one build folder: suite DIR [cmake arguments...].
suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)")
}

suite "$build" "$@"
if [ "${KELVOR_TEST_SELF_CONTAINED:-1}" != 0 ]; then
  . scripts/self_contained.sh
  read -r -a sc <<<"$(self_contained_args)"
  echo "test: the suite against the self-contained library (${sc[*]})"
  suite "$build-self-contained" "$@" "${sc[@]}"
fi
