#!/usr/bin/env bash
# Installs what the build needs, builds with warnings as errors and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; runs the view server's stop tests and the
# standard-input desktop's tests under ThreadSanitizer; then builds the fuzz targets with clang and runs
# each for a bounded, repeatable number of inputs (fuzz/CMakeLists.txt). Every test must run: one
# skipped because this machine lacks what it needs (network namespaces, root, node) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs every test of a build folder; then fails unless ctest's record shows each one run. A test's
# time-out only ends one that hangs: on a loaded machine the longest take minutes.
run_tests() {
  local record
  record="$(cd "$1" && pwd)/ctest-record.xml"
  rm -f "$record"
  ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 900 --no-tests=error \
    --output-junit "$record"
  scripts/ctest-all-ran.py "$record"
}

scripts/deps.sh
build=${FDK_BUILD_DIR:-build/test}
scripts/test-build.sh "$build"
run_tests "$build"

# The view server's stop and start again, and the standard-input desktop's boxes beside its reader of
# answers, under ThreadSanitizer, which the build above (AddressSanitizer) cannot be combined with: the
# races of a stop under requests and pages, and of a box's discard of what was typed with the reader,
# show only there. Two suites and these tests keep this short; scripts/tsan.sh runs every threaded suite
# whole, in the same folder.
tsan=${FDK_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=OFF -DFDK_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$tsan" --parallel "$(nproc)" --target test_view test_platform
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan/tests/test_view" --gtest_filter='HttpServerStop.*'
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan/tests/test_platform" --gtest_filter='*StdioDesktop*'

fuzz=${FDK_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DFDK_FUZZ=ON -DFDK_TESTS=OFF -DFDK_SANITIZE=OFF
cmake --build "$fuzz" --target fdk_fuzzers --parallel "$(nproc)"
run_tests "$fuzz"
