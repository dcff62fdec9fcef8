#!/usr/bin/env bash
# Builds Plumquill with every endpoint on the local fake cloud (the "fake-cloud" CMake preset),
# starts the fake cloud on 127.0.0.1:8765 and runs the app against it. With --screenshot FILE
# the app runs under a private Xvfb, and FILE is a screenshot taken after the splash.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fake-cloud >/dev/null
cmake --build --preset fake-cloud
bin=build-fake-cloud/bin
"$bin/fake-cloud" --port 8765 > /dev/null &
cloud=$!
trap 'kill $cloud 2>/dev/null || true' EXIT
sleep 1
if [[ "${1:-}" == "--screenshot" ]]; then
  out=$(realpath -m "${2:?a file name for the screenshot}")
  home=$(mktemp -d)
  HOME="$home" xvfb-run -a -s "-screen 0 1100x760x24" sh -c "
    PLUMQUILL_QUIT_AFTER_MS=8000 '$bin/Plumquill' >/dev/null 2>&1 &
    sleep 6; import -window root '$out'; wait"
  rm -rf "$home"
  echo "screenshot: $out"
else
  "$bin/Plumquill" "$@"
fi
