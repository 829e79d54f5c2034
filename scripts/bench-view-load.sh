#!/usr/bin/env bash
# The browser view under a local process without the token (bench/viewUnderLoad.mjs): the open page's
# actions and a new page's load while 200 slow connections are held, and 50 pages of one browser at
# once. A Release console in build/bench, Playwright driving Debian's chromium.
# Usage: scripts/bench-view-load.sh [clicks]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_BENCH_BUILD_DIR:-build/bench}
scripts/release-console.sh "$build" --browser
node bench/viewUnderLoad.mjs "$build" "${1:-40}"
