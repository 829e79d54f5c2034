# The network namespaces a demonstration run made (sourced): scripts/demo-console.sh says their names on
# its error output, and a test removes or looks for those alone, never names another run may have.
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
# `remove_said_namespaces <error output>`: removes them.
remove_said_namespaces() {
  local name
  for name in $(said_namespaces "$1"); do ip netns delete "$name" 2> /dev/null || true; done
}
