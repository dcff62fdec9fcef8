#!/usr/bin/env bash
# For developers, not CI (it takes several times longer than the normal suite): builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitizers/ and runs
# all tests there. Any sanitizer report fails the test that caused it.
# Extra arguments go to ctest, e.g. ./scripts/run-sanitizers.sh -R RunnerFixture
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# Leak reports are off: Qt, fontconfig and the GL stack keep process-lifetime allocations that
# LeakSanitizer reports at every exit. strict_string_checks stays off: it reports libxkbcommon's
# bounded strndup of a keymap that is not NUL-terminated, at every GUI test's start. Set before
# the build: test discovery runs the test programs.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitizers -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-sanitizers

cd build-sanitizers
ctest --output-on-failure -j "$(nproc)" --timeout 1200 "$@"
