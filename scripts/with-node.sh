#!/usr/bin/env bash
# Runs a command with the Node.js that scripts/setup-node.sh chose first on PATH: the system's
# when ui/package.json's engines accept it, else the one brought into third_party/node.
#   scripts/with-node.sh npm run build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
system=$(node --version 2>/dev/null || echo none)
if [ "$system" = none ] || ! python3 "$root/scripts/node_accepted.py" "$system"; then
  if [ ! -x "$root/third_party/node/bin/node" ]; then
    echo "the page tools need Node.js $(python3 "$root/scripts/node_accepted.py" --range) (the system has $system): run scripts/setup.sh" >&2
    exit 1
  fi
  export PATH="$root/third_party/node/bin:$PATH"
fi
exec "$@"
