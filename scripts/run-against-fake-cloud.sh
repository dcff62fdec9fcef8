#!/usr/bin/env bash
# Builds Plumquill with every endpoint on the local fake cloud (the "fake-cloud" CMake preset),
# starts the fake cloud on 127.0.0.1:8765 and runs the app against it.
#   --seeded           the fake cloud holds a signed-in user with a set-up project and two
#                      rendered receipts waiting in the inbox, and the app starts signed in as
#                      that user: the main road (Input Receipts, read, save) can be clicked
#                      through at once. The app then runs with a throwaway home folder and its
#                      own desktop session and keychain, so a real installation is never touched.
#   --screenshot FILE  runs the app under a private Xvfb and writes FILE, a screenshot taken
#                      once the app has had time to pass its splash.
# Other arguments go to the app.
set -euo pipefail
cd "$(dirname "$0")/.."

seeded=0
screenshot=""
app_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seeded) seeded=1; shift ;;
    --screenshot) screenshot=$(realpath -m "${2:?a file name for the screenshot}"); shift 2 ;;
    *) app_args+=("$1"); shift ;;
  esac
done

cmake --preset fake-cloud >/dev/null
cmake --build --preset fake-cloud
bin=$(realpath build-fake-cloud/bin)

work=$(mktemp -d)
cloud=""
cleanup() {
  [[ -n "$cloud" ]] && kill "$cloud" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/seed.json" <<'EOF'
{
  "googleAccount": {"sub": "100000000000000000001", "email": "ada@example.com", "name": "Ada Example"},
  "project": {
    "folderName": "Ada's Books",
    "region": {"businessName": "Ada's Joinery", "financialYearStartMonth": 7, "taxName": "GST",
               "defaultTaxRatePercent": 10.0},
    "categories": ["Supplies", "Fuel", "Tools"],
    "inboxReceipts": ["harbourHardware", "metroFuel"]
  }
}
EOF

# The command that runs the app: under a private X server for a screenshot, else on this display.
run_app() {
  if [[ -n "$screenshot" ]]; then
    xvfb-run -a -s "-screen 0 1100x760x24" sh -c "
      PLUMQUILL_QUIT_AFTER_MS=14000 '$bin/Plumquill' >'$work/app.log' 2>&1 &
      sleep 12; import -window root '$screenshot'; wait"
    echo "screenshot: $screenshot"
  else
    "$bin/Plumquill" "$@"
  fi
}

if [[ $seeded -eq 0 ]]; then
  "$bin/fake-cloud" --port 8765 > /dev/null &
  cloud=$!
  sleep 1
  run_app "${app_args[@]}"
  exit 0
fi

# Seeded: a throwaway home, session bus and keychain for the fake cloud's seeding and the app.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export -f run_app
export bin work screenshot
dbus-run-session -- bash -c '
  set -euo pipefail
  echo -n throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$bin/fake-cloud" --port 8765 --seed "$work/seed.json" --store-app-session > "$work/cloud.out" 2> "$work/cloud.log" &
  cloud=$!
  trap "kill $cloud 2>/dev/null || true" EXIT
  for _ in $(seq 100); do [[ -s "$work/cloud.out" ]] && break; sleep 0.1; done
  if ! [[ -s "$work/cloud.out" ]]; then cat "$work/cloud.log" >&2; exit 1; fi
  grep -v "^seed: " "$work/cloud.log" >&2 || true
  run_app "$@"
' run-against-fake-cloud "${app_args[@]}"
