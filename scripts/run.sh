#!/usr/bin/env bash
# Sets everything up, builds and starts Talvora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DTALVORA_BUILD_TESTS=OFF -DTALVORA_BUILD_BENCH=OFF
exec ./build/talvora
