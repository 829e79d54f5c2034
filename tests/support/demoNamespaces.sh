# The network namespaces a demonstration run made, and its processes (sourced): scripts/demo-console.sh
# says the namespaces' names on its error output, and a test removes or looks for those alone, never
# names another run may have. What the tests' exit traps run has no $(…) nor <(…): bash 5.2 parses their
# text again as it expands them, and a signal's trap that runs within that parse can break it.
# `said_namespaces <error output>`: the names the run said, one a line.
said_namespaces() {
  sed -n "s/^demo-console: network namespaces \([^ ]*\) (the console's) and \([^ ]*\) .*/\1\n\2/p" "$1"
}
# `namespaces_left <error output>`: those of them `ip netns` still lists, one a line.
namespaces_left() {
  local name listed
  listed=$(ip netns list | awk '{print $1}')
  for name in $(said_namespaces "$1"); do
    if grep -qxF "$name" <<< "$listed"; then echo "$name"; fi
  done
}
# `remove_said_namespaces <error output>`: removes them (exit traps run it).
said_line='^demo-console: network namespaces ([^ ]*) \(the console.s\) and ([^ ]*) '
remove_said_namespaces() {
  local line
  [ -r "$1" ] || return 0
  while IFS= read -r line; do
    if [[ $line =~ $said_line ]]; then
      ip netns delete "${BASH_REMATCH[1]}" 2> /dev/null || true
      ip netns delete "${BASH_REMATCH[2]}" 2> /dev/null || true
    fi
  done < "$1"
}
# `kill_processes_of <text>`: KILL to every process whose environment names an installation starting
# with the text (FDK_PLATFORM_ROOT=<text>…) (exit traps run it).
kill_processes_of() {
  local pid
  { grep -lsa "FDK_PLATFORM_ROOT=$1" /proc/[0-9]*/environ || true; } | while IFS=/ read -r _ _ pid _; do
    kill -KILL "$pid" 2> /dev/null || true
  done
}
