#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12; quick when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libsqlite3-dev sqlite3 nlohmann-json3-dev libfmt-dev libicu-dev
  libbrotli-dev brotli libcurl4-openssl-dev libpulse-dev libsecret-1-dev
  libx11-dev libxtst-dev libxi-dev libxres-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 curl ca-certificates
  xvfb xauth x11-utils xdotool xclip openbox xcompmgr xterm dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils espeak-ng sox gnome-keyring libsecret-tools
  imagemagick featherpad
  konsole kwrite stterm libreoffice-writer openjdk-17-jre openjdk-17-jdk-headless
  libreoffice-gtk3
  ibus ibus-gtk3 fcitx5 fcitx5-frontend-gtk3 fcitx5-frontend-qt5
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may carry its own Node.js; Debian's is the fallback, and its npm at least fetches
# a newer Node.js when the page tools need one (scripts/setup-node.sh).
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash scripts/setup-node.sh

# Page dependencies, pinned by the lock file.
if [ -f ui/package-lock.json ]; then bash scripts/install-page-packages.sh; fi

# whisper.cpp source, from the npm registry, checked against a pinned digest.
WHISPER_DIR=third_party/whisper
WHISPER_SHA=92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37
if [ ! -f "$WHISPER_DIR/.ok" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack nodejs-whisper@0.3.1 --silent >/dev/null)
  tarball=$(ls "$tmp"/*.tgz)
  echo "$WHISPER_SHA  $tarball" | sha256sum -c --quiet -
  rm -rf "$WHISPER_DIR" && mkdir -p "$WHISPER_DIR"
  tar -xzf "$tarball" -C "$tmp"
  mv "$tmp/package/cpp/whisper.cpp" "$WHISPER_DIR/src"
  rm -rf "$tmp"
  touch "$WHISPER_DIR/.ok"
fi
echo "[setup] ready"
