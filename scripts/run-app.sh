#!/usr/bin/env bash
# Installs what Plumquill needs, builds it, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${PLUMQUILL_BUILD_TYPE:-Debug}
cmake --build build --target Plumquill App
exec ./build/bin/Plumquill "$@"
