#!/usr/bin/env bash
# Installs what is missing, builds the library and the kelvor tool, and runs
# the conformance checks on both built-in clients against the fixtures in
# examples/. Exits 0 only when both reports have no failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kelvor_tool
./build/kelvor conformance
