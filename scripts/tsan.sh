#!/usr/bin/env bash
# Runs the windowing, engine and browser-view suites under ThreadSanitizer (not part of CI: the test command builds
# with AddressSanitizer, which cannot be combined with it). A separate Debug build in build/tsan;
# any report fails the run.
# Usage: scripts/tsan.sh [extra gtest arguments, e.g. --gtest_repeat=5]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=OFF -DFDK_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  > /dev/null
cmake --build "$build" --target test_platform test_engine test_view
for suite in test_platform test_engine test_view; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/$suite" "$@"
done
