#!/usr/bin/env bash
# Lays out the relocatable bundle from a build: <out>/Plumquill.app/usr/{bin,lib,share}, with the
# marker file that names the bundle (the updater only replaces a folder that carries it).
# Usage: scripts/make-bundle.sh [build-dir] [out-dir]   (defaults: build, build/bundle)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/bundle}
for file in "$build/bin/Plumquill" "$build/bin/libApp.so"; do
  [ -f "$file" ] || { echo "make-bundle: $file is missing: build the app first" >&2; exit 1; }
done
bundle="$out/Plumquill.app"
staging="$out/.Plumquill.app.new"
rm -rf "$staging"
install -d -m 0755 "$staging/usr/bin" "$staging/usr/lib" "$staging/usr/share/applications"
install -m 0755 "$build/bin/Plumquill" "$staging/usr/bin/Plumquill"
install -m 0644 "$build/bin/libApp.so" "$staging/usr/lib/libApp.so"
install -m 0644 packaging/plumquill.desktop "$staging/usr/share/applications/plumquill.desktop"
printf 'Plumquill.app\n' > "$staging/.plumquill-bundle"
rm -rf "$bundle"
mv "$staging" "$bundle"
echo "$bundle"
