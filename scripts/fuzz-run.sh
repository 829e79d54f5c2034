#!/usr/bin/env bash
# Runs one libFuzzer target of a fuzz build (see fuzz/CMakeLists.txt) from its seed corpus.
#   --runs N     a bounded, repeatable check: seed 1, N inputs, a fresh corpus every time (the tests)
#   --seconds S  fuzzing for S seconds; the grown corpus stays in <build>/corpus/<target>
# Crash, leak and time-out inputs go to <build>/artifacts/<target>/.
# Usage: scripts/fuzz-run.sh <fuzz build folder> <target> (--runs N | --seconds S)
set -euo pipefail
build=$(realpath "$1")
target=$2
mode=${3:-}
limit=${4:-}
cd "$(dirname "$0")/.."

fuzzer=$build/fuzz/fuzz_$target
artifacts=$build/artifacts/$target
mkdir -p "$artifacts"

flags=(-max_len=20000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
# The line readers get long inputs from the start, so lines beyond their capacity are tried early.
case $target in
  configText | groups | ignoreMacs) flags+=(-len_control=0) ;;
esac

scripts/fuzz-seeds.sh "$build/seeds" "$target"
seeds=$build/seeds/$target
case $mode in
  --runs)
    work=$build/bounded/$target
    rm -rf "$work"
    mkdir -p "$work"
    # Fixed addresses too, so coverage that depends on where blocks land is the same every run; where
    # the sandbox forbids it, only that differs.
    norandom=()
    if setarch "$(uname -m)" -R true 2> /dev/null; then norandom=(setarch "$(uname -m)" -R); fi
    exec "${norandom[@]}" "$fuzzer" "${flags[@]}" -seed=1 -runs="$limit" -reload=0 "$work" "$seeds"
    ;;
  --seconds)
    mkdir -p "$build/corpus/$target"
    exec "$fuzzer" "${flags[@]}" -max_total_time="$limit" "$build/corpus/$target" "$seeds"
    ;;
  *)
    echo "usage: $0 <fuzz build folder> <target> (--runs N | --seconds S)" >&2
    exit 2
    ;;
esac
