#!/usr/bin/env bash
# The demo's end with a typer that has sent a line: such a typer refuses a
# close from outside, so the tear-down ends it by TERM, and its "Shut Down"
# must reach the message log before the servers, the node and the bus go.
# The run starts a Lyr1 station and a read-only typer with the executive;
# an I/O typer, on an X server of the test's own and on the run's bus, has
# a line typed into it and sent (the node's answer shows). Then the run
# gets TERM (HUP, the terminal closed, and Ctrl-C take the same path): it
# ends, every one of the three logged its "Shut Down", and nothing of the
# demo runs any more.
# Usage: run_typer_end_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"

# The demo install, with the station and the read-only typer started by the
# executive.
make_demo_install
typer_title="IO Typer 1"
titles=("Lyr1 Station 1" "RO Typer 1" "$typer_title")
sqlite3 "$demo/Bin/MalvorDB.mdb" \
  "UPDATE ConfigurationData SET Auto_Start = 'YES' WHERE Device_Title IN ('${titles[0]}', '${titles[1]}');"

"${run_env[@]}" VOR_RUN_TEARDOWN_LOG="$scratch/teardown.log" "$src/vor" run >"$scratch/run.out" 2>&1 &
run=$!
wait_for_executive $((SECONDS + patience)) || give_up "the executive never came up"
bin=$(cd "$demo/Bin" && pwd -P)
start_xserver || give_up "Xvfb gave no display: $(cat "$scratch/xvfb.out")"
row=$(row_of "$typer_title")
snapshots=$scratch/snapshots
mkdir -p "$snapshots"
(cd "$bin" && exec env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" XDG_RUNTIME_DIR="$runtime" \
   DISPLAY="$display" QT_QPA_PLATFORM=xcb VOR_WINDOW_SNAPSHOTS="$snapshots" \
   "$bin/Brimso" "$row" >"$scratch/typer.out" 2>&1 </dev/null) &
typer=$!

# The three linked to the node.
deadline=$((SECONDS + patience)) start=$SECONDS
while [ "$(ring_lines " Connected to Nem" | wc -l)" -lt 3 ]; do
  say_still_waiting "$start" "the three emulations to link up"
  kill -0 "$run" 2>/dev/null || give_up "the run ended by itself"
  [ "$SECONDS" -lt "$deadline" ] || give_up "the three emulations did not link up: $(ring_lines "" | tail -5)"
  sleep 0.1
done

# A line typed into the I/O typer and sent: the node's answer shows on its
# paper.
handle=
typer_window() {
  handle=$(on_bus --dest="com.brakmoor.vor.proc.p$typer" /windows com.brakmoor.vor.Windows.List |
             sed -n 's/^ *uint32 \([0-9]*\)$/\1/p' | head -1)
  [ -n "$handle" ]
}
wait_for "$patience" "the I/O typer's window listed" typer_window || give_up "the I/O typer lists no window"
# Whether the typer's paper shows the answer, from a fresh snapshot of its
# window (WM_USER + 0x7A1).
answer_shown() {
  rm -f "$snapshots/$handle.txt"
  on_bus --dest="com.brakmoor.vor.proc.p$typer" /windows com.brakmoor.vor.Windows.Post "uint32:$handle" uint32:2977 \
    int64:0 int64:0 >/dev/null || return 1
  wait_for --every 0.05 "$patience" "a snapshot of the I/O typer's window" test -s "$snapshots/$handle.txt" || return 1
  grep -q "LINE RECEIVED" "$snapshots/$handle.txt"
}
# The keys go once the typer has taken the focus; a press that the typer
# lost all the same is pressed again.
sent=0
for try in 1 2 3; do
  press_keys "$display" "$typer_title" "status" Return >>"$scratch/keys.out" 2>&1 || true
  wait_for $((patience / 2)) "the node's answer to the typed line on the I/O typer's paper (press $try)" answer_shown &&
    { sent=1; break; }
done
[ "$sent" = 1 ] || give_up "the I/O typer never showed the node's answer to a typed line: $(cat "$scratch/keys.out")"

node=
for p in $(processes_of_demo); do
  [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$bin/nemsim" ] && node=$p
done
shut_before=$(ring_lines " Shut Down" | wc -l)
kill -TERM "$run"
wait_for "$patience" "./vor run to end on TERM" ended "$run" || say_fail "./vor run still runs $patience s after TERM"
wait "$run" 2>/dev/null || true
status=0
if ! wait_for "$patience" "the I/O typer to end with the demo" ended "$typer"; then
  say_fail "the I/O typer still runs $patience s after the demo's end"
  kill -KILL "$typer" 2>/dev/null || true
fi
wait "$typer" || status=$?
[ "$status" = 0 ] || say_fail "the I/O typer ended with $status at the demo's end"
kill -TERM "$xserver" 2>/dev/null || true
expect_demo_gone "after its end"

# Each closed: its "Shut Down" line, under its own title.
expect_shut_down "$shut_before" "at the demo's end" "${titles[@]}"
# The typer refused its close: it was sent TERM apart from, and before, the
# servers, the node and the bus.
typer_term=$(grep -E "^term (.* )?$typer( |\$)" "$scratch/teardown.log" | head -1 || true)
if [ -z "$typer_term" ]; then
  say_fail "the typer was sent no TERM"
elif [ -n "$node" ] && grep -qE " $node( |\$)" <<<"$typer_term"; then
  say_fail "the typer was sent TERM together with the node: $typer_term"
fi

if [ "$fail" != 0 ]; then
  echo "--- the message log:"; ring_lines "" | tail -20
  echo "--- the tear-down's steps:"; cat "$scratch/teardown.log" 2>/dev/null || true
  echo "--- the typer said:"; tail -20 "$scratch/typer.out"
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: the demo's end closed the typer that had sent a line and the emulations the executive started, every Shut Down logged"
