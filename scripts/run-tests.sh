#!/usr/bin/env bash
# Installs what Plumquill needs, builds everything (app, fakes, tests, benchmarks) in the build
# users run (RelWithDebInfo; PLUMQUILL_BUILD_TYPE overrides) and runs all tests. CI runs this
# with PLUMQUILL_DEBUG_INFO=-g1 (lighter debug info, a faster build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${PLUMQUILL_BUILD_TYPE:-RelWithDebInfo} \
  -DPLUMQUILL_DEBUG_INFO=${PLUMQUILL_DEBUG_INFO:-}
cmake --build build
cd build
if ! ctest --output-on-failure -j "$(nproc)" --timeout 600; then
  # A test that fails in the parallel run but passes alone failed under load: it is listed
  # above to be fixed, and does not fail the run. One that fails alone too fails it.
  echo "Running the tests that failed again, one at a time:"
  ctest --rerun-failed --output-on-failure --timeout 600
fi
