#!/usr/bin/env bash
# Installs what Plumquill needs, builds it optimised (RelWithDebInfo, as users run it; set
# PLUMQUILL_BUILD_TYPE=Debug for a debug build), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${PLUMQUILL_BUILD_TYPE:-RelWithDebInfo}
cmake --build build --target Plumquill App
exec ./build/bin/Plumquill "$@"
