#!/usr/bin/env bash
# The host shell as a user meets it: the bundle made by scripts/make-bundle.sh and copied
# elsewhere starts and ends with 0 when its window closes; --wait-pid holds the start until the
# given process has gone; a second instance hands its link to the first and exits 0; the desktop
# entry validates. Usage: host_shell_test.sh <build-dir> <source-dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2; exit 1; }

export HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME XDG_CONFIG_HOME DBUS_SESSION_BUS_ADDRESS || true
mkdir -p "$HOME"
export PLUMQUILL_INSTANCE_NAME="plumquill-host-test-$$"

# Waits (bounded) until file holds text.
wait_for_text() {
  local file=$1 text=$2
  for _ in $(seq 1 600); do
    grep -q -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# 1. The relocatable bundle, moved after it was made.
"$source/scripts/make-bundle.sh" "$build" "$work/made" > /dev/null
[ -f "$work/made/Plumquill.app/.plumquill-bundle" ] || fail "no marker file in the bundle"
mkdir -p "$work/elsewhere"
mv "$work/made/Plumquill.app" "$work/elsewhere/"
app="$work/elsewhere/Plumquill.app/usr/bin/Plumquill"
"$app" --smoke-test > "$work/smoke.out" 2> "$work/smoke.err" || fail "the moved bundle exited with $?"
grep -q 'Smoke test: window "Plumquill" shown' "$work/smoke.out" || fail "the moved bundle showed no window"
grep -q '"width":1100' "$HOME/.local/share/Plumquill/window_geometry.json" || fail "the window geometry was not kept"

# 2. The desktop entry, with its link schemes.
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$work/elsewhere/Plumquill.app/usr/share/applications/plumquill.desktop" || fail "desktop entry invalid"
fi
grep -q 'x-scheme-handler/plumquill;' "$source/packaging/plumquill.desktop" || fail "desktop entry lacks the link scheme"

# 3. --wait-pid: nothing of the app is loaded while the process lives; it starts once it ends.
sleep 600 & waited=$!
pids+=("$waited")
"$app" --wait-pid "$waited" --smoke-test > "$work/wait.out" 2> "$work/wait.err" & host=$!
pids+=("$host")
wait_for_text "$work/wait.err" "waiting for process $waited" || fail "--wait-pid did not wait"
if grep -q libApp "/proc/$host/maps" 2>/dev/null; then fail "the app loaded while the process still ran"; fi
kill "$waited"
rc=0; wait "$host" || rc=$?
[ "$rc" = 0 ] || fail "--wait-pid run exited with $rc"
grep -q 'Smoke test' "$work/wait.out" || fail "--wait-pid run showed no window"
"$app" --wait-pid nonsense > /dev/null 2>&1 && fail "a malformed --wait-pid was accepted"

# 4. One instance per user: a second start hands over its link and exits 0.
PLUMQUILL_PRINT_WINDOW_TITLE=1 PLUMQUILL_QUIT_AFTER_MS=600000 "$app" > "$work/first.out" 2> "$work/first.err" & first=$!
pids+=("$first")
wait_for_text "$work/first.out" "Window: Plumquill" || fail "the first instance showed no window"
rc=0; "$app" "plumquill://demo" > "$work/second.out" 2> "$work/second.err" || rc=$?
[ "$rc" = 0 ] || fail "the second instance exited with $rc"
grep -q "Window:" "$work/second.out" && fail "the second instance opened a window"
kill -0 "$first" || fail "the first instance ended"
echo "host shell: all checks passed"
