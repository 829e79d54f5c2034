#!/usr/bin/env bash
# Times the terminals list of a console started on 1024 terminals: the whole list rebuilt, re-sorted
# by each column, sorted alone, the row HTML alone, every row updated as its terminal announces itself,
# and selecting a terminal. Built in its own Release folder,
# without sanitizers. Without --benchmark_repetitions it runs seven repetitions of each, interleaved
# at random, and reports their medians.
# Usage: scripts/bench-mainlist.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk_bench_mainlist > /dev/null
"$build/bench/fdk_bench_mainlist" "$@"
