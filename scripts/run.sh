#!/usr/bin/env bash
# Runs the console on a demonstration installation and prints the URL to open in a browser on this
# machine. On a fresh Debian 12 machine it installs what it needs (apt-get; sudo when not root), builds
# a Release console into build/release, and on first use writes the installation under
# ~/.local/share/fleetdesk-demo (its settings with secrets of its own, the program folder with our skin
# and a version with the sample plug-in, and a data folder with groups, templates, connections and a
# few terminals, its four boot services run by the boot service simulator). The console lives in a
# network namespace of its own, with simulated terminals on a peer namespace (scripts/demo-console.sh).
# While a console runs on the installation, a second run says so and leaves it alone
# (scripts/demo-start.sh). Ctrl+C ends it.
# Usage: scripts/run.sh [data folder]   (FDK_VIEW_PORT: the view's port, 8580 unless set; FDK_DEMO_DIR:
# the installation's folder)
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before the build: a console that runs already, or a port another program holds.
scripts/demo-start.sh --check
echo "Checking the Debian packages the console needs (a few seconds) …"
build=${FDK_RUN_BUILD_DIR:-build/release}
scripts/release-console.sh "$build"
exec scripts/demo-start.sh "$build" "$@"
