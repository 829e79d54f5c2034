#!/usr/bin/env bash
# Runs every suite that starts threads under ThreadSanitizer (not part of the test command, which builds
# with AddressSanitizer; the two cannot be combined): a separate Debug build in build/tsan, each suite
# as one process, so that a thread one test leaves running meets the tests after it. Any report,
# failing test or suite that runs past its time limit fails the run; each suite's output is kept in
# build/tsan/logs/.
# Usage: scripts/tsan.sh [extra gtest arguments, e.g. --gtest_repeat=2]
# FDK_TSAN_JOBS suites run at a time (3 unless set). A suite still running after FDK_TSAN_SUITE_MINUTES
# (30 unless set; times the repeats of --gtest_repeat) is ended as hung: the longest takes under two
# minutes on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_TSAN_BUILD_DIR:-build/tsan}
jobs=${FDK_TSAN_JOBS:-3}
minutes=${FDK_TSAN_SUITE_MINUTES:-30}
for argument in "$@"; do
  # A repeat for ever (a negative count) has no limit: timeout takes 0 as none.
  if [[ "$argument" =~ ^--gtest_repeat=(-?[0-9]+)$ ]]; then minutes=$(( minutes * BASH_REMATCH[1] )); fi
done
if (( minutes < 0 )); then minutes=0; fi
suites=(platform engine view terminals services remotecontrol mainwindow dialogs utilities bootmedia)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDK_SANITIZE=OFF -DFDK_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  > /dev/null
cmake --build "$build" --parallel 4 --target "${suites[@]/#/test_}"

logs="$build/logs"
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
# halt_on_error stays off so that a suite shows every report; the exit code 66 marks any. A suite past
# its limit gets TERM, then KILL a minute later (its threads may hold TERM back); it is marked hung.
printf '%s\n' "${suites[@]}" | xargs -P "$jobs" -I{} bash -c '
  TSAN_OPTIONS="second_deadlock_stack=1 exitcode=66" timeout --kill-after=1m "$2m" "$0/tests/test_{}" "${@:3}" \
    > "$1/{}.log" 2>&1
  code=$?
  if (( (code == 124 || code == 137) && $2 > 0 && SECONDS >= $2 * 60 )); then code=hung; fi
  echo "$code" > "$1/{}.code"
  echo "test_{}: exit $code"
' "$build" "$logs" "$minutes" "$@" || true

failed=0
for suite in "${suites[@]}"; do
  code=$(cat "$logs/$suite.code" 2>/dev/null || echo missing)
  reports=$(grep -c "WARNING: ThreadSanitizer" "$logs/$suite.log" || true)
  if [[ "$code" == hung ]]; then
    last=$(grep -o '^\[ RUN      \] .*' "$logs/$suite.log" | tail -n 1 | cut -c 14- || true)
    echo "test_$suite: hung in ${last:-its start}, ended after its limit of $minutes minutes (see $logs/$suite.log)"
    failed=1
  elif [[ "$code" != 0 || "$reports" != 0 ]]; then
    echo "test_$suite: exit $code, $reports ThreadSanitizer reports (see $logs/$suite.log)"
    failed=1
  fi
done
echo "ThreadSanitizer run: $(( $(date +%s) - start )) s"
exit $failed
