#!/usr/bin/env bash
# Installs what is needed and builds a Release console with the demonstration's tools (the installation
# writer and the sample plug-ins) into the folder given, without tests or sanitizers, showing the
# build's progress (the first build takes minutes). With --browser it also installs Playwright for the
# scripts that drive Debian's chromium (never a downloaded browser), unless it is installed already.
# Usage: scripts/release-console.sh <build folder> [--browser]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
if [ "${2:-}" = "--browser" ]; then
  scripts/browser-packages.sh
fi
echo "Building the console (Release) in $1 …"
cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFDK_SANITIZE=OFF -DFDK_TESTS=OFF > /dev/null
cmake --build "$1" --target fdk fdk_demo_install fdk_spec_samples fdk_viewer_sim
