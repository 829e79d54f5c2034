#!/usr/bin/env bash
# Boot storm: 1024 simulated terminals announce, signed, within 100 ms; times the console's listener
# until every one is merged into its identity files and reported to the main window. Needs root or
# user namespaces (the console and the simulator each run in a network namespace of their own).
# Usage: scripts/bench-storm.sh [terminals] [spread-ms]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk_bench_boot_storm fdk_terminal_sim > /dev/null
"$build/bench/fdk_bench_boot_storm" "$build/tools/fdk_terminal_sim" "${1:-1024}" "${2:-100}"
