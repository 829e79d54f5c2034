#!/usr/bin/env bash
# Starts the console in a network namespace of its own, with the installation's boot services and, as
# root, simulated terminals on a network of their own, and ends them all on Ctrl+C, TERM or a hang-up.
# The run itself, its start, its signals and its end, is the build's fdk_demo_run, which this script
# becomes once it has what the run needs: a shell cannot be made to finish an end whatever signals come,
# and that program waits on a signalfd and a pidfd per process it started.
# Usage: scripts/demo-console.sh <fdk> <view port>   (FDK_PLATFORM_ROOT names the installation;
# FDK_DEMO_NETNS names a namespace made beforehand and FDK_DEMO_PEER_NETNS its peer namespace, made with
# scripts/demo-netns.sh; both are used as they are and kept; FDK_VIEWER_SCRIPT names another folder of
# scripts for the viewer)
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 <fdk> <view port>   (FDK_PLATFORM_ROOT names the installation)" >&2
  exit 2
fi
root=${FDK_PLATFORM_ROOT:?FDK_PLATFORM_ROOT names the installation}
# The remote-control viewer is the viewer simulator the installation holds; the console passes its
# environment on to it, and with it the folder of the viewer's script.
export FDK_VIEWER_SCRIPT=${FDK_VIEWER_SCRIPT:-$root/viewer}
exec "$(dirname "$1")/tools/fdk_demo_run" "$1" "$2" "$(dirname "$0")"
