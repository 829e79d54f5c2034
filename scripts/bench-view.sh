#!/usr/bin/env bash
# The browser view's latency with 1024 terminals (bench/viewLatency.mjs): a Release console in
# build/bench, Playwright driving Debian's chromium. Fails when the 95th percentile is 50 ms or more.
# Usage: scripts/bench-view.sh [clicks]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
scripts/release-console.sh "$build" --browser
node bench/viewLatency.mjs "$build" "${1:-200}"
