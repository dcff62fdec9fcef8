#!/usr/bin/env bash
# Installs a bundle made by make-bundle.sh for the current user: ~/.local/opt/Plumquill.app, and
# a desktop entry (with the app's link schemes) that starts it.
# Usage: scripts/install-bundle.sh [bundle-dir] [prefix]   (defaults: build/bundle/Plumquill.app, ~/.local/opt)
set -euo pipefail
cd "$(dirname "$0")/.."
bundle=${1:-build/bundle/Plumquill.app}
prefix=${2:-$HOME/.local/opt}
[ -f "$bundle/.plumquill-bundle" ] || { echo "install-bundle: $bundle is not a Plumquill bundle" >&2; exit 1; }
install -d -m 0755 "$prefix"
target="$prefix/Plumquill.app"
rm -rf "$target.new"
cp -a "$bundle" "$target.new"
rm -rf "$target"
mv "$target.new" "$target"
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
install -d -m 0755 "$applications"
exec_path=$(cd "$target/usr/bin" && pwd)/Plumquill
sed "s|^Exec=.*|Exec=\"$exec_path\" %u|" "$target/usr/share/applications/plumquill.desktop" > "$applications/plumquill.desktop"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$applications" || true; fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default plumquill.desktop x-scheme-handler/plumquill x-scheme-handler/com.plumquill.app.picker || true
fi
echo "Installed $target"
