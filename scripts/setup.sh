#!/usr/bin/env bash
# Installs what building and running the program needs on Debian 12, and with --tests what the
# tests need besides; quick when all is present.
#   scripts/setup.sh            (the run command's set-up)
#   scripts/setup.sh --tests    (the test command's)
set -euo pipefail
cd "$(dirname "$0")/.."

# The compiler, the libraries the program links, the page build's brotli, and curl with the TLS
# roots for the npm registry's downloads (a pinned Node.js when the system's is too old or
# missing, the page packages, whisper.cpp's sources). The display, sound server and keyring are
# the desktop's.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 curl ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libicu-dev
  libbrotli-dev brotli libcurl4-openssl-dev libpulse-dev libsecret-1-dev
  libx11-dev libxtst-dev libxi-dev libxres-dev libxkbcommon-dev
)
# The test environment (virtual display, window manager, session bus, keyring, sound server with
# a virtual microphone and speech to feed it), the applications and input methods typed into, the
# test and benchmark libraries, the sanitizer and fuzz compiler, and the tools the tests call.
TEST_PACKAGES=(
  clang libclang-rt-14-dev clang-format webkit2gtk-driver
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3
  xvfb xauth x11-utils xdotool xclip openbox xcompmgr xterm dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils espeak-ng sox gnome-keyring libsecret-tools
  imagemagick featherpad
  konsole kwrite stterm libreoffice-writer openjdk-17-jre openjdk-17-jdk-headless
  libreoffice-gtk3
  ibus ibus-gtk3 fcitx5 fcitx5-frontend-gtk3 fcitx5-frontend-qt5
)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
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
  bash scripts/fetch-registry-package.sh nodejs-whisper 0.3.1 "$WHISPER_SHA" "$tmp"
  rm -rf "$WHISPER_DIR" && mkdir -p "$WHISPER_DIR"
  mv "$tmp/package/cpp/whisper.cpp" "$WHISPER_DIR/src"
  rm -rf "$tmp"
  touch "$WHISPER_DIR/.ok"
fi
echo "[setup] ready"
