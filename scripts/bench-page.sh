#!/usr/bin/env bash
# Times the switch between terminals with a full configuration (200 own options, 20 templates, 42
# placed connections on two monitors): the selection and the rebuild of every panel of the page. The
# console runs in a network namespace of its own (root or user namespaces needed). Built in its own
# Release folder, without sanitizers.
# Usage: scripts/bench-page.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk_bench_page > /dev/null
"$build/bench/fdk_bench_page" "$@"
