#!/usr/bin/env bash
# Installs the page packages pinned by ui/package-lock.json, once per change of the lock file: the
# set-up and the build's page step both come here, so one clone never installs them twice.
set -euo pipefail
cd "$(dirname "$0")/../ui"
stamp=node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  ../scripts/with-node.sh npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
# The build's page step takes the stamp's time for the install's.
touch "$stamp"
