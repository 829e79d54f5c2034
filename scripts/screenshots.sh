#!/usr/bin/env bash
# Screenshots of the console's pages taken with headless chromium (tests/browser/screenshots.mjs): a
# Release console in build/release on a demonstration installation of its own, at 1280x800 and at
# 1920x1080; the pictures land in build/screenshots/<size> unless another folder is given.
# Usage: scripts/screenshots.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_RUN_BUILD_DIR:-build/release}
scripts/release-console.sh "$build" --browser
node tests/browser/screenshots.mjs "$build" "${1:-build/screenshots}"
