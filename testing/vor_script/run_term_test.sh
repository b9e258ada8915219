#!/usr/bin/env bash
# A signal to `./vor run` alone (TERM from `kill` or a supervisor, HUP from a
# closing terminal) ends the demo at once while its executive runs: the
# script ends (a run that waits for anything else, a hang, is said after
# `patience`) and nothing of the demo runs any more (the
# executive, the servers it started, the demo node, the run's own X
# server, and the bus the run started); on the caller's bus the caller's
# bus stays. A demo's process is told by its environment, which names the
# demo's machine hive.
#   signal  bus      display
#   TERM    own      none: the run starts an X server of its own
#   HUP     caller's the caller's (an X server of the test's own)
# Usage: run_term_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"

# The processes that run with the hive REGISTRY in their environment.
processes_of() { processes_with "VOR_REGISTRY=$1"; }
answers() { DBUS_SESSION_BUS_ADDRESS=$1 timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
              --print-reply / org.freedesktop.DBus.GetId >/dev/null 2>&1; }
owner_on() {
  DBUS_SESSION_BUS_ADDRESS=$1 timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
    --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null |
    sed -n 's/^ *uint32 \([0-9]*\)$/\1/p' || true
}

# One run: SIGNAL to the script, on its OWN bus or the CALLER's, with NONE
# or the caller's display.
run_case() {
  local signal=$1 which=$2 display=$3
  local case=$scratch/$signal-$which-$display
  local demo=$case/demo registry=$case/demo/registry
  mkdir -p "$case"
  local env=(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY VOR_BUILD_DIR="$build"
             VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1 VOR_DEMO_NODE_ADDRESS="$(address)")
  local caller= caller_pid=
  if [ "$which" = caller ]; then
    caller=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    caller_pid=$(echo "$caller" | sed -n 2p)
    caller=$(echo "$caller" | sed -n 1p)
    env+=(DBUS_SESSION_BUS_ADDRESS="$caller")
  fi
  # The programs draw offscreen; the caller's display is the test's own X
  # server.
  [ "$display" = caller ] && env+=(DISPLAY="$xdisplay")
  "${env[@]}" "$src/vor" run >"$case/run.out" 2>&1 &
  local run=$!

  # Setup and the executive's start take what they take on a busy machine,
  # as long as the run goes on.
  local bus= executive= daemon= before=
  executive_up() {
    if [ -z "$bus" ] && [ -s "$demo/env" ] && grep -q DBUS_SESSION_BUS_ADDRESS "$demo/env"; then
      bus=$(sed -n 's/^export DBUS_SESSION_BUS_ADDRESS=//p' "$demo/env"); bus=$(eval echo "$bus")
    fi
    [ -n "$bus" ] && executive=$(owner_on "$bus" com.brakmoor.vor.Ostran)
    [ -n "$executive" ]
  }
  wait_for --while "$run" "$patience" "$signal/$which/$display: the env file and the executive on the demo's bus" executive_up || true
  if [ -z "$executive" ]; then
    say_fail "$signal/$which/$display: the executive never came up"; cat "$case/run.out"
    kill "$run" 2>/dev/null || true
    [ -n "$caller_pid" ] && kill "$caller_pid" 2>/dev/null
    return 0
  fi
  [ "$which" = own ] && daemon=$(owner_on "$bus" org.freedesktop.DBus)
  # The message log server, which the executive starts on demand as it
  # starts (the signal then meets it too; without it, it meets the rest).
  mossel_up() {
    local p
    before=$(processes_of "$registry")
    for p in $before; do readlink "/proc/$p/exe" 2>/dev/null; done | grep -q '/Bin/Mossel$'
  }
  wait_for --while "$run" "$patience" "$signal/$which/$display: the message log server" mossel_up || true

  kill -"$signal" "$run"
  local left=
  demo_ended() { ended "$run" && [ -z "$(processes_of "$registry")" ]; }
  if ! wait_for "$patience" "$signal/$which/$display: ./vor run and its demo to end after $signal" demo_ended; then
    left=$(processes_of "$registry")
    if ! ended "$run"; then say_fail "$signal/$which/$display: ./vor run still runs $patience s after $signal"; fi
    [ -z "$left" ] || say_fail "$signal/$which/$display: $patience s after $signal the demo still runs:$(describe $left)"
    echo "--- ran before the signal:$(describe $before)"
    cat "$case/run.out"
    # What is left goes, so that the next case starts clean.
    kill -KILL "$run" $left 2>/dev/null || true
  fi
  wait "$run" 2>/dev/null || true
  if [ "$which" = own ]; then
    gone_bus() { ! answers "$bus"; }
    if ! wait_for "$patience" "$signal/$which/$display: the run's own bus to stop answering" gone_bus; then
      say_fail "$signal/$which/$display: the run's own bus (pid $daemon) still answers"
      [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
    fi
  else
    answers "$caller" || say_fail "$signal/$which/$display: the caller's bus was ended"
    kill "$caller_pid" 2>/dev/null || true
  fi
  return 0
}

run_case TERM own none
start_xserver || { echo "FAIL: Xvfb gave no display: $(cat "$scratch/xvfb.out")"; exit 1; }
xdisplay=$display
run_case HUP caller caller
kill "$xserver" 2>/dev/null || true

[ "$fail" = 0 ] || exit 1
echo "ok: TERM and HUP to ./vor run ended the demo at once"
