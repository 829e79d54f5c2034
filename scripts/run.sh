#!/usr/bin/env bash
# Runs the console on a demonstration installation and prints the URL to open in a browser on this
# machine. On a fresh Debian 12 machine it installs what it needs (apt-get; sudo when not root), builds
# a Release console into build/release, and on first use writes the installation under
# ~/.local/share/fleetdesk-demo (its settings with secrets of its own, the program folder with our skin
# and a version with the sample plug-in, and a data folder with groups, templates, connections and a
# few terminals, its four boot services run by the boot service simulator). The console lives in a
# network namespace of its own, with simulated terminals on a peer namespace (scripts/demo-console.sh).
# Ctrl+C ends it.
# Usage: scripts/run.sh [data folder]   (FDK_VIEW_PORT: the view's port, 8580 unless set)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FDK_RUN_BUILD_DIR:-build/release}
scripts/release-console.sh "$build"

demo=${FDK_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/fleetdesk-demo}
data=${1:-$demo/data}
"$build/tools/fdk_demo_install" "$demo/platform" "$demo/prog" "$data" skin "$build/tools/spec-6.2.80.so" 6 \
  "$(realpath "$build")/tools/fdk_boot_service"
export FDK_PLATFORM_ROOT=$demo/platform
exec scripts/demo-console.sh "$build/fdk" "${FDK_VIEW_PORT:-8580}"
