#!/usr/bin/env bash
# Builds the pages (through CMake's page step) and runs the page tests as on a fresh Debian 12:
# Debian's own nodejs 18 and npm 9, unpacked from Debian's packages into build-debian-node/, first
# on PATH, and the machine's own Node.js hidden. The set-up must then bring a Node.js that the page
# tools accept and install the page packages with it, from nothing, and everything after it must
# use that one. Nothing of the ordinary build is touched: in this stage's private mount namespace
# ui/ is a scratch copy of the page sources without their packages, and third_party/ a scratch
# folder holding only whisper.cpp's sources, so the set-up finds neither the packages nor a Node.js
# that an earlier run brought.
#   .ci/pages-on-debian-node.sh            (as root: it needs a mount namespace of its own)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$PWD/build-debian-node
debian=$dir/debian-root

# The environment inside the private mount namespace (see the end of this file).
if [ "${1:-}" = --inside ]; then
  # Debian's node loads some of its built-in modules from /usr/share/nodejs; a read-only overlay
  # shows the unpacked ones there to this namespace alone.
  mount -t overlay overlay -o "lowerdir=$debian/usr/share:/usr/share" /usr/share
  # The machine's own Node.js must not run here: it stands where a fresh Debian has none.
  printf '#!/bin/sh\necho "the machine'"'"'s Node.js ran: $0" >&2\nexit 1\n' >"$dir/no-node"
  chmod +x "$dir/no-node"
  for node in /usr/bin/node /usr/local/bin/node; do
    if [ -e "$node" ]; then mount --bind "$dir/no-node" "$node"; fi
  done
  export PATH="$debian/usr/bin:$PATH"
  export LD_LIBRARY_PATH="$debian/usr/lib/$(gcc -print-multiarch)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  echo "[debian-node] system: node $(node --version) from $(command -v node), npm $(npm --version)"
  # Any Debian 12 nodejs 18 will do (a security update moves its version), but it must be the
  # one unpacked from Debian's package, not a Node.js the machine carries.
  [ "$(command -v node)" = "$debian/usr/bin/node" ] ||
    { echo "[debian-node] node on PATH is not Debian's: $(command -v node)" >&2; exit 1; }
  upstream=${TALVORA_DEBIAN_NODE_VERSION%%[+~-]*}
  case "$(node --version)" in
    "v$upstream") ;;
    *) echo "[debian-node] node $(node --version) is not Debian's nodejs $TALVORA_DEBIAN_NODE_VERSION" >&2
       exit 1 ;;
  esac
  case "$upstream" in
    18.*) ;;
    *) echo "[debian-node] expected Debian 12's nodejs 18, found $TALVORA_DEBIAN_NODE_VERSION" >&2; exit 1 ;;
  esac

  scratch=$dir/scratch
  mkdir -p "$scratch/ui" "$scratch/third_party/whisper"
  tar -C ui --exclude=./node_modules -cf - . | tar -C "$scratch/ui" -xf -
  mount --bind third_party/whisper "$scratch/third_party/whisper"
  mount --rbind "$scratch/third_party" third_party
  mount --bind "$scratch/ui" ui
  [ ! -e ui/node_modules ] && [ ! -e third_party/node ] ||
    { echo "[debian-node] the scratch folders are not empty" >&2; exit 1; }

  began=$SECONDS
  bash scripts/setup.sh
  [ -f ui/node_modules/.lock-stamp ] ||
    { echo "[debian-node] the set-up installed no page packages" >&2; exit 1; }
  echo "[debian-node] set-up from nothing (Node.js and page packages) in $((SECONDS - began)) s"
  chosen=$(scripts/with-node.sh node --version)
  echo "[debian-node] page tools: node $chosen from $(scripts/with-node.sh sh -c 'command -v node')," \
    "npm $(scripts/with-node.sh npm --version)"
  python3 scripts/node_accepted.py "$chosen"

  cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALVORA_BUILD_TESTS=OFF -DTALVORA_BUILD_BENCH=OFF >/dev/null
  # CMake's page step takes the packages that the set-up installed, then builds.
  cmake --build "$dir/build" --target generated/embedded_page_files.cpp
  [ -s "$dir/build/ui-dist/index.html" ] || { echo "[debian-node] no pages were built" >&2; exit 1; }
  (cd ui && ../scripts/with-node.sh npm test --silent)
  echo "[debian-node] pages built and tested in $SECONDS s"
  exit 0
fi

# Debian 12's nodejs and npm with every Node.js module npm needs, from Debian's archive. The
# machine may carry a newer nodejs of its own, so the version is named.
version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ {print $3; exit}')
if [ -z "$version" ]; then
  apt-get update -qq
  version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ {print $3; exit}')
fi
modules=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances npm | grep -E '^(node-|libjs-|npm$)' | sort -u)
rm -rf "$dir/debs" "$debian" "$dir/build" "$dir/scratch"
mkdir -p "$dir/debs" "$debian"
# The folder is root's, so apt fetches as root rather than as its sandbox user.
# shellcheck disable=SC2086
(cd "$dir/debs" && apt-get download -qq -o APT::Sandbox::User=root \
  "nodejs=$version" "libnode108=$version" $modules)
ls "$dir"/debs/*.deb | xargs -P 4 -I{} dpkg-deb -x {} "$debian"
[ -x "$debian/usr/bin/node" ] && [ -e "$debian/usr/bin/npm" ] ||
  { echo "[debian-node] Debian's nodejs or npm did not unpack" >&2; exit 1; }

echo "[debian-node] Debian's nodejs and npm unpacked in $SECONDS s"
TALVORA_DEBIAN_NODE_VERSION=$version exec unshare --mount --propagation private bash "$0" --inside
