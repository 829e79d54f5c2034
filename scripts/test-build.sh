#!/usr/bin/env bash
# Builds a test folder as the test command makes build/test: Playwright for the browser tests, as the
# lock file pins it (it drives Debian's chromium and downloads no browser), then every program and test
# with warnings as errors, AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/test-build.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."

(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=ON -DFDK_TESTS=ON
cmake --build "$1" --parallel "$(nproc)"
