#!/usr/bin/env bash
# Builds a test folder as the test command makes build/test: Playwright for the browser tests, as the
# lock file pins it unless it is installed so already (it drives Debian's chromium and downloads no
# browser), then every program and test with warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Usage: scripts/test-build.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/browser-packages.sh
cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=ON -DFDK_TESTS=ON
cmake --build "$1" --parallel "$(nproc)"
