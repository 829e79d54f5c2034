#!/usr/bin/env bash
# Runs every suite that starts threads under ThreadSanitizer (not part of the test command, which builds
# with AddressSanitizer; the two cannot be combined): a separate Debug build in build/tsan, each suite
# as one process, so that a thread one test leaves running meets the tests after it. Any report or
# failing test fails the run; each suite's output is kept in build/tsan/logs/.
# Usage: scripts/tsan.sh [extra gtest arguments, e.g. --gtest_repeat=2]
# FDK_TSAN_JOBS suites run at a time (3 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_TSAN_BUILD_DIR:-build/tsan}
jobs=${FDK_TSAN_JOBS:-3}
suites=(platform engine view terminals services remotecontrol mainwindow dialogs utilities bootmedia)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=OFF -DFDK_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  > /dev/null
cmake --build "$build" --parallel 4 --target "${suites[@]/#/test_}"

logs="$build/logs"
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
# halt_on_error stays off so that a suite shows every report; the exit code 66 marks any.
printf '%s\n' "${suites[@]}" | xargs -P "$jobs" -I{} bash -c '
  TSAN_OPTIONS="second_deadlock_stack=1 exitcode=66" "$0/tests/test_{}" "${@:2}" > "$1/{}.log" 2>&1
  code=$?
  echo "$code" > "$1/{}.code"
  echo "test_{}: exit $code"
' "$build" "$logs" "$@" || true

failed=0
for suite in "${suites[@]}"; do
  code=$(cat "$logs/$suite.code" 2>/dev/null || echo missing)
  reports=$(grep -c "WARNING: ThreadSanitizer" "$logs/$suite.log" || true)
  if [[ "$code" != 0 || "$reports" != 0 ]]; then
    echo "test_$suite: exit $code, $reports ThreadSanitizer reports (see $logs/$suite.log)"
    failed=1
  fi
done
echo "ThreadSanitizer run: $(( $(date +%s) - start )) s"
exit $failed
