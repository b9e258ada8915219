#!/usr/bin/env bash
# Every window program started against an X server that takes the
# connection and never answers (a stopped server): the toolkit's start
# blocks, and no event loop runs yet. TERM must still end each of them, as
# its session's end does (status 0), and never leave it waiting on the
# server; nothing of the program is there to save before its first window.
# Usage: stopped_x_server_test.sh SOURCE_DIR BUILD_DIR (inside
# testing/vor-test-env).
set -eu
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
bin=${VOR_BIN_DIR:?run inside testing/vor-test-env --bin}
src=${1:?usage: stopped_x_server_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: stopped_x_server_test.sh SOURCE_DIR BUILD_DIR}
. "$(dirname "$0")/demo_run_lib.sh"
. "$src/testing/x_server.sh"
. "$(dirname "$0")/window_programs.sh"
check_window_programs "$build"
work=$scratch/work
mkdir -p "$work"

start_x_server "$scratch/display" "$scratch/x.log"
[ -n "$X_SERVER_PID" ] || { echo "FAIL: no X server came up: $X_SERVER_FAILED"; exit 1; }
xserver=$X_SERVER_PID
end_stopped_server() {
  kill -CONT "$xserver" 2>/dev/null || true
  kill -TERM "$xserver" 2>/dev/null || true
}
trap end_stopped_server EXIT
kill -STOP "$xserver"

# Whether process PID catches TERM (bit 15 of its caught signals): the
# first line of its main has run.
catches_term() {
  local caught
  status_field caught "$1" SigCgt
  [ -n "$caught" ] && (((0x$caught >> 14) & 1))
}
# Whether process PID holds a socket: on a machine where it has no bus,
# that is its connection to the X server, in the toolkit's start.
holds_a_socket() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == socket:* ]] && return 0
  done
  return 1
}
waiting_on_the_server() { catches_term "$1" && holds_a_socket "$1"; }

# Each window program, on a row of a list where it takes one.
names=() pids=()
while IFS='|' read -r program row _; do
  [ -z "$program" ] && continue
  # shellcheck disable=SC2086  # the row splits as the table gives it
  (cd "$work" && { ulimit -c unlimited 2>/dev/null || true; }
   exec env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$X_SERVER_DISPLAY" QT_QPA_PLATFORM=xcb \
     "$bin/$program" $row >"$scratch/$program.out" 2>&1 </dev/null) &
  names+=("$program") pids+=("$!")
done <<<"$window_programs"

# The waits share what is left of the test's time-out: the first for each
# program to wait on the server, then each TERM's end.
for i in "${!pids[@]}"; do
  wait_for --while "${pids[$i]}" "$(time_left)" "${names[$i]} to wait on the stopped X server" \
    waiting_on_the_server "${pids[$i]}" || true
done
for i in "${!pids[@]}"; do
  # shellcheck disable=SC2034  # the bound term_ends waits for
  patience=$(time_left)
  if ended "${pids[$i]}"; then
    say_fail "${names[$i]} ended before its TERM, against a server that never answers:"
    sed 's/^/    /' "$scratch/${names[$i]}.out" | head -5
    continue
  fi
  term_ends "${pids[$i]}" "${names[$i]} waiting on a stopped X server"
done
cores=$(find "$work" -maxdepth 1 -name 'core*' | head -3)
[ -z "$cores" ] || say_fail "core files were left: $cores"

[ "$fail" = 0 ] || exit 1
echo "ok: ${#pids[@]} programs waiting on a stopped X server each ended on TERM"
