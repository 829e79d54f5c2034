# Waiting in the shell tests for what another process does (sourced): `wait_until <seconds> <command>`
# runs the command until it succeeds (status 0) or the seconds have passed (status 1). Only a failing
# test waits them out: 30 s for what must come, 300 s for a sanitized program's start (as
# tests/support/waitUntil.h).
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
