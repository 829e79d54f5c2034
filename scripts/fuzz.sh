#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and fuzzes each, all at once, for the given number
# of seconds (60 unless given). Each target starts from its seed corpus (scripts/fuzz-seeds.sh); the
# grown corpus and any crash, leak or time-out input stay in the build folder.
# Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FDK_FUZZ_BUILD_DIR:-build/fuzz}

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DFDK_FUZZ=ON -DFDK_TESTS=OFF -DFDK_SANITIZE=OFF > /dev/null
cmake --build "$build" --target fdk_fuzzers

targets=()
for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
pids=()
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  scripts/fuzz-run.sh "$build" "$t" --seconds "$seconds" > "$build/artifacts/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/artifacts/${targets[$i]}.log" | grep -o '[0-9]*$' || true)
  echo "${targets[$i]}: $result, ${runs:-?} runs (log $build/artifacts/${targets[$i]}.log)"
done
exit $failed
