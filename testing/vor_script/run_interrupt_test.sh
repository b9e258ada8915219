#!/usr/bin/env bash
# Ctrl-C in the terminal of `./vor run` ends the demo through its tear-down
# alone: the terminal's INT goes to its whole foreground process group, and
# none of the demo's programs may be in it. The run is started on a terminal
# of its own (a pseudo-terminal, whose line discipline turns the ^C typed
# into it into INT for the foreground group), with its own bus and its own
# X server (the executive drawn offscreen), and a Lyr1 and a Lyr2 station
# and a read-only typer echoing to a file, all of which the executive starts
# itself (their rows set to start with it; a station's Echo To File is the
# operator's to switch on, the typer's follows its row). Right after all
# three have linked, ^C is typed. Then: the run ends; each logged its "Shut
# Down" (it closed, it was not killed); the typer's echo file holds its
# first line; and nothing of the demo runs any more.
# Usage: run_interrupt_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"

# The demo install and its list (for the same node address), made by a
# first run without a window; then
# the two stations start with the executive, the Lyr1 station echoing to a
# file.
make_demo_install
titles=("Lyr1 Station 1" "Lyr2 Station 1" "RO Typer 1")
sqlite3 "$demo/Bin/MalvorDB.mdb" \
  "UPDATE ConfigurationData SET Auto_Start = 'YES' WHERE Device_Title IN ('${titles[0]}', '${titles[1]}', '${titles[2]}');
   UPDATE ConfigurationData SET File_Capture = 'ON' WHERE Device_Title = '${titles[2]}';"
[ "$(sqlite3 -readonly "$demo/Bin/MalvorDB.mdb" "SELECT COUNT(*) FROM ConfigurationData WHERE Auto_Start = 'YES'")" = 3 ] ||
  { echo "FAIL: the demo's list lacks one of the rows ${titles[*]}"; exit 1; }

# The run on a terminal of its own: the output goes to run.out, ^C is typed
# once the file "interrupt" appears, and the run's exit status goes to
# run.status.
"${run_env[@]}" VOR_RUN_TEARDOWN_LOG="$scratch/teardown.log" \
  python3 - "$src/vor" "$scratch" <<'PY' &
import os, pty, select, signal, sys, time
program, scratch = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    # As a terminal's shell starts it: this script's background jobs ignore
    # INT, and a shell started with INT ignored can never trap it.
    for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)
    os.execv(program, [program, "run"])
out = open(os.path.join(scratch, "run.out"), "wb")
trigger = os.path.join(scratch, "interrupt")
typed = False
status = None
# Until the run has ended: the programs it started may hold the terminal
# open longer.
while status is None:
    if not typed and os.path.exists(trigger):
        os.write(fd, b"\x03")
        typed = True
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        try:
            out.write(os.read(fd, 4096))
            out.flush()
        except OSError:
            pass
    ended, st = os.waitpid(pid, os.WNOHANG)
    if ended:
        status = st
with open(os.path.join(scratch, "run.status"), "w") as f:
    f.write(str(os.waitstatus_to_exitcode(status)))
PY
terminal=$!

give_up() {
  echo "FAIL: $*"; cat "$scratch/run.out" 2>/dev/null
  local left
  left=$(processes_of_demo)
  [ -n "$left" ] && { kill -KILL $left 2>/dev/null || true; }
  kill "$terminal" 2>/dev/null || true
  exit 1
}

# The three linked to the node, as the executive started them.
deadline=$((SECONDS + patience)) start=$SECONDS
while :; do
  say_still_waiting "$start" "the three emulations to link up"
  [ "$(ring_lines " Connected to Nem" | wc -l)" -ge 3 ] && break
  [ -e "$scratch/run.status" ] && give_up "the run ended by itself"
  [ "$SECONDS" -lt "$deadline" ] || give_up "the three emulations did not link up (the message log: $(ring_lines "" | tail -5))"
  sleep 0.1
done
before=$(processes_of_demo)
before_text=$(describe $before)
shut_before=$(ring_lines " Shut Down" | wc -l)
: >"$scratch/interrupt"

if ! wait_for "$patience" "./vor run to end on ^C" test -e "$scratch/run.status"; then
  say_fail "./vor run still runs $patience s after ^C; the demo runs:$(describe $(processes_of_demo))"
  kill "$terminal" 2>/dev/null || true
fi
wait "$terminal" 2>/dev/null || true
[ -e "$scratch/run.status" ] && echo "./vor run ended with $(cat "$scratch/run.status") on ^C"
expect_demo_gone "after ^C"

# Each closed: its "Shut Down" line, under its own title.
expect_shut_down "$shut_before" "after ^C" "${titles[@]}"
# What the typer echoed, its first line included.
echo_file=$(ls "$demo"/EchoPrint/*50060* 2>/dev/null | head -1 || true)
if [ -z "$echo_file" ]; then
  say_fail "the typer wrote no echo file: $(ls "$demo/EchoPrint")"
elif ! grep -q "LOG TYPER 1 READY" "$echo_file"; then
  say_fail "the typer's echo file lacks its first line: $(cat "$echo_file")"
fi

if [ "$fail" != 0 ]; then
  echo "--- ran before ^C:$before_text"
  echo "--- the message log:"; ring_lines "" | tail -20
  echo "--- the tear-down's steps:"; cat "$scratch/teardown.log" 2>/dev/null || true
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: ^C in the run's terminal closed the stations and the typer (Shut Down logged, the echo written) and left nothing of the demo"
