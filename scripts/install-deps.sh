#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Plumquill needs.
# Idempotent; installs without recommends (recommends pull in avahi-daemon, which must not run here);
# starts no service.
set -euo pipefail

packages=(
  # toolchain
  cmake g++ ninja-build ccache pkgconf git lld
  # Qt 6 and QML modules (the qml6-module-* packages do not depend on each other: list every import)
  qt6-base-dev qt6-declarative-dev qt6-pdf-dev qt6-svg-dev qt6-httpserver-dev qt6-networkauth-dev
  qt6-multimedia-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-controls qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel
  # libraries
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 libqrcodegencpp-dev nlohmann-json3-dev
  # updates: the signature check (libcrypto) and the archive's extraction
  libssl-dev unzip
  # local OCR program and its English language data
  tesseract-ocr tesseract-ocr-eng
  # tests: GoogleTest, PDF tools, IPP printer, virtual display, keyring, ISO code lists
  googletest libgtest-dev libgmock-dev libbenchmark-dev desktop-file-utils
  poppler-utils cups-ipp-utils xvfb xauth dbus-daemon gnome-keyring qpdf iso-codes iproute2 libxml2-utils
  imagemagick fonts-dejavu-core zbar-tools
  # tests: the update server's certificate, made at test time
  openssl
  # invoice PDFs: a pinned font with Helvetica's metrics, embedded in every document
  fonts-urw-base35
  # invoice PDFs: fallbacks for what it cannot draw, embedded too (as subsets): Greek, Cyrillic,
  # Arabic and Hebrew (DejaVu Sans), Chinese and Japanese (Droid Sans Fallback), Korean (Nanum
  # Gothic), Thai (Garuda), Devanagari (Lohit), emoji in black and white (Symbola; the screens
  # keep drawing theirs in colour)
  fonts-dejavu-core fonts-droid-fallback fonts-nanum fonts-tlwg-garuda-ttf fonts-lohit-deva fonts-symbola
  # the texts' emoji ("🚨", "📋", "📁") in colour instead of empty boxes
  fonts-noto-color-emoji
  # handing files to the desktop: xdg-email, xdg-open
  xdg-utils
  # printing through the installed printer software: lp hands a PDF to CUPS unchanged
  cups-client
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
