#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each, all at once, for the given number of
# seconds (60 unless given). Each target starts from a small seed corpus (fuzz/seeds and the test
# fixtures that fit); the grown corpus and any crash, leak or time-out input stay in the build folder.
# Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FDK_FUZZ_BUILD_DIR:-build/fuzz}
targets=(htmlParser cssSelector cssStyle configText groups ignoreMacs dhcpOptionFile streamIn textHelpers announcement
  logHello logFrames dhcpOffer)

# libFuzzer's runtime comes with clang's compiler-rt.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-14 libclang-rt-14-dev
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DFDK_FUZZ=ON -DFDK_TESTS=OFF -DFDK_SANITIZE=OFF > /dev/null
cmake --build "$build" --target fdk_fuzzers

fixtures=tests/terminals/fixtures
seed() { # seed <target> <file>...: copies existing files into the target's corpus
  local target=$1
  shift
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$build/corpus/$target/seed_$(echo "$f" | tr '/' '_')"
  done
  return 0
}

for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  [ -d "fuzz/seeds/$t" ] && cp fuzz/seeds/"$t"/* "$build/corpus/$t/"
done
mapfile -t configs < <(find "$fixtures" -name '*.fdk' -size -16k)
seed configText "${configs[@]}"
seed groups "$fixtures/groups/default_utf16.fdk" "$fixtures/startup/everyone/default.fdk"
seed ignoreMacs "$fixtures/identity/dhcp/ignore_macs"
mapfile -t identity < <(find "$fixtures/identity" -type f -size -1k)
seed textHelpers "${identity[@]}"
# An option file is its type byte (1: .ip) and its content.
for f in $(find "$fixtures" -name '*.ip' -size -1k); do
  { printf '\001'; cat "$f"; } > "$build/corpus/dhcpOptionFile/seed_$(basename "$f")"
done
# Lines around the line readers' capacity (4096 units), as 8-bit text, UTF-8 and UTF-16LE.
long=$(head -c 4200 /dev/zero | tr '\0' 'a')
for t in configText groups ignoreMacs; do
  printf 'key = %s\nnext = 1 \\\n%s\n' "${long:0:4089}" "$long" > "$build/corpus/$t/seed_long_lines"
  { printf '\377\376'; printf 'k=%s\r\n' "${long:0:4094}" | iconv -f UTF-8 -t UTF-16LE; } > "$build/corpus/$t/seed_long_utf16"
done
printf '\003Norvex' > "$build/corpus/dhcpOptionFile/seed_str"
printf '\002192.168.0.1\n10.0.0.1\n' > "$build/corpus/dhcpOptionFile/seed_iplist"

# The line readers get long inputs from the start, so lines beyond their capacity are tried early.
declare -A extra=([configText]=-len_control=0 [groups]=-len_control=0 [ignoreMacs]=-len_control=0)
pids=()
for t in "${targets[@]}"; do
  "$build/fuzz/fuzz_$t" "$build/corpus/$t" ${extra[$t]:-} -max_total_time="$seconds" -max_len=20000 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    > "$build/artifacts/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/artifacts/${targets[$i]}.log" | grep -o '[0-9]*$' || true)
  echo "${targets[$i]}: $result, ${runs:-?} runs (log $build/artifacts/${targets[$i]}.log)"
done
exit $failed
