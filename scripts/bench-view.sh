#!/usr/bin/env bash
# The browser view's latency with 1024 terminals (bench/viewLatency.mjs): a Release console in
# build/bench, Playwright driving Debian's chromium. Fails when the 95th percentile is 50 ms or more.
# Usage: scripts/bench-view.sh [clicks]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
build=${FDK_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$build" --target fdk fdk_demo_install fdk_spec_samples > /dev/null
node bench/viewLatency.mjs "$build" "${1:-200}"
