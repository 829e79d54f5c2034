#!/usr/bin/env bash
# Installs what the build needs, builds with warnings as errors and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the fuzz targets with clang and runs
# each for a bounded, repeatable number of inputs (fuzz/CMakeLists.txt). Every test must run: one
# skipped because this machine lacks what it needs (network namespaces, root, node) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs every test of a build folder; then fails unless ctest's record shows each one run.
run_tests() {
  local record
  record="$(cd "$1" && pwd)/ctest-record.xml"
  rm -f "$record"
  ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 300 --no-tests=error \
    --output-junit "$record"
  scripts/ctest-all-ran.py "$record"
}

scripts/deps.sh
# Playwright for the browser tests, as the lock file pins it; it drives Debian's chromium and
# downloads no browser.
(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)

build=${FDK_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=ON -DFDK_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"
run_tests "$build"

fuzz=${FDK_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DFDK_FUZZ=ON -DFDK_TESTS=OFF -DFDK_SANITIZE=OFF
cmake --build "$fuzz" --target fdk_fuzzers --parallel "$(nproc)"
run_tests "$fuzz"
