#!/usr/bin/env bash
# Times the start-up load of a generated full fleet against a plain read of the same files, and
# reports the peak memory. Built in its own Release folder, without sanitizers.
# Usage: scripts/bench-load.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
# Only the benchmark's target is built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk_bench_load > /dev/null
"$build/bench/fdk_bench_load" "${1:-5}"
