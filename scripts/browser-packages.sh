#!/usr/bin/env bash
# Installs the browser tests' npm packages as tests/browser/package-lock.json pins them (Playwright, which
# drives Debian's chromium and downloads no browser), unless they are installed so already: npm ci
# replaces node_modules whole, under a browser test that runs from the same checkout.
# Usage: scripts/browser-packages.sh
set -euo pipefail
cd "$(dirname "$0")/../tests/browser"

# Installed: each package the lock file names is in node_modules at its version and with its integrity,
# as npm's record of what it installed (node_modules/.package-lock.json) and its own package.json say.
# shellcheck disable=SC2016 # the template string is the script's own
if node -e '
  const fs = require("fs");
  const read = (path) => JSON.parse(fs.readFileSync(path, "utf8"));
  const installed = read("node_modules/.package-lock.json").packages;
  for (const [path, wanted] of Object.entries(read("package-lock.json").packages)) {
    if (path === "") continue;
    const have = installed[path];
    if (!have || have.version !== wanted.version || have.integrity !== wanted.integrity ||
        read(`${path}/package.json`).version !== wanted.version) process.exit(1);
  }' 2> /dev/null; then
  exit 0
fi
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
