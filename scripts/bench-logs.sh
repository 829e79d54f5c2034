#!/usr/bin/env bash
# Log ingest: four boot-service simulators and sixteen terminal log streams write as fast as they can;
# reports the lines stored a second, the main window's input latency and the peak memory. Built in its
# own Release folder, without sanitizers.
# Usage: scripts/bench-logs.sh [seconds] [lines per pipe message] [terminal streams, at most 16]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk_bench_logs > /dev/null
"$build/bench/fdk_bench_logs" "${1:-10}" "${2:-1}" "${3:-16}"
