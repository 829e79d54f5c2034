#!/usr/bin/env bash
# Writes the seed corpus of fuzz targets afresh into <folder>/<target>: fuzz/seeds/<target> and the
# test fixtures that fit the target's input. Without targets, every fuzz/<target>.cpp.
# Usage: scripts/fuzz-seeds.sh <folder> [target...]
set -euo pipefail
out=$(realpath -m "$1")
shift
cd "$(dirname "$0")/.."

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for t in "${targets[@]}"; do
  rm -rf "${out:?}/$t"
  mkdir -p "$out/$t"
  if [ -d "fuzz/seeds/$t" ]; then cp fuzz/seeds/"$t"/* "$out/$t/"; fi
done
wanted() { [[ " ${targets[*]} " == *" $1 "* ]]; }

fixtures=tests/terminals/fixtures
seed() { # seed <target> <file>...: copies existing files into the target's corpus
  local target=$1
  shift
  wanted "$target" || return 0
  for f in "$@"; do
    if [ -f "$f" ]; then cp "$f" "$out/$target/seed_$(echo "$f" | tr '/' '_')"; fi
  done
}

mapfile -t configs < <(find "$fixtures" -name '*.fdk' -size -16385c)
seed configText "${configs[@]}"
seed groups "$fixtures/groups/default_utf16.fdk" "$fixtures/startup/everyone/default.fdk"
seed ignoreMacs "$fixtures/identity/dhcp/ignore_macs"
mapfile -t identity < <(find "$fixtures/identity" -type f -size -1025c)
seed textReaders "${identity[@]}"
# An option file is its type byte (1: .ip) and its content.
if wanted dhcpOptionFile; then
  while IFS= read -r f; do
    { printf '\001'; cat "$f"; } > "$out/dhcpOptionFile/seed_$(basename "$f")"
  done < <(find "$fixtures" -name '*.ip' -size -1025c)
  printf '\003Norvex' > "$out/dhcpOptionFile/seed_str"
  printf '\002192.168.0.1\n10.0.0.1\n' > "$out/dhcpOptionFile/seed_iplist"
fi
# Lines around the line readers' capacity (4096 units), as 8-bit text, UTF-8 and UTF-16LE.
long=$(head -c 4200 /dev/zero | tr '\0' 'a')
for t in configText groups ignoreMacs; do
  wanted "$t" || continue
  printf 'key = %s\nnext = 1 \\\n%s\n' "${long:0:4089}" "$long" > "$out/$t/seed_long_lines"
  { printf '\377\376'; printf 'k=%s\r\n' "${long:0:4094}" | iconv -f UTF-8 -t UTF-16LE; } > "$out/$t/seed_long_utf16"
done
