#!/usr/bin/env bash
# Sets everything up, builds and runs every test (native, page and end-to-end) inside the test
# environment (Xvfb, session bus, keyring, PulseAudio with a virtual microphone).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
bash scripts/build.sh -DTALVORA_BUILD_TESTS=ON
export TALVORA_TEST_OUTPUT=${TALVORA_TEST_OUTPUT:-$PWD/build/test-output}
mkdir -p "$TALVORA_TEST_OUTPUT"
if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  (cd ui && ../scripts/with-node.sh npm test --silent)
fi
scripts/with-test-env.sh ctest --test-dir build --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)" "$@"
