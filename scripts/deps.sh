#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the console use.
# Nothing is installed when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  # The fuzz targets: clang with its libFuzzer runtime; llvm-symbolizer makes their reports readable.
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libsodium-dev libsystemd-dev dbus-daemon xrdp
  python3 python3-cryptography python3-nacl iproute2 dnsmasq-base
  # The load beside which scripts/repeat-under-load.sh runs the tests.
  stress-ng
  fonts-dejavu-core
  # The browser view: HTTP and WebSocket (Boost.Beast and Asio), its JSON; the browser its tests drive.
  libboost-dev nlohmann-json3-dev chromium
  gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  syslinux syslinux-common mtools genisoimage dosfstools fdisk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm for the browser tests, from Debian unless a Node with npm is there already.
command -v npm > /dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
