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
# Every test must pass in the parallel run: one that fails only under load is a race to fix,
# not to hide behind a rerun.
ctest --output-on-failure -j "$(nproc)" --timeout 600
