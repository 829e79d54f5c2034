#!/usr/bin/env bash
# Screenshots of the console's pages taken with headless chromium (tests/browser/screenshots.mjs): a
# Release console in build/release on a demonstration installation of its own; the pictures land in
# build/screenshots unless another folder is given.
# Usage: scripts/screenshots.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
build=${FDK_RUN_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk fdk_demo_install fdk_spec_samples > /dev/null
node tests/browser/screenshots.mjs "$build" "${1:-build/screenshots}"
