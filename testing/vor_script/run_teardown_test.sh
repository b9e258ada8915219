#!/usr/bin/env bash
# TERM to `./vor run` ends a full demo the way its tear-down must: with the
# executive open, a program for every row of the demo's list (typers, Lyr1
# and Lyr2 stations, line printers, the file transfer client), the
# configurator, the console, the viewer and a key editor, and the servers
# they use (the message log, the line printers' servers), all on the run's
# own bus, every program with a window is asked to close its windows before
# any signal is sent; TERM goes only to what still runs after that, KILL
# only to what TERM left; and once the script has ended nothing runs whose
# environment names the demo's machine hive (the node included) and the
# run's bus is gone. The time the tear-down took is printed, not bounded: a
# busy machine decides it. Only a hang is bounded.
# Usage: run_teardown_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"
# The clock in milliseconds, in NOW (read without a child process).
now() { local t=${EPOCHREALTIME/[.,]/}; NOW=$((10#$t / 1000)); }

env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
  VOR_BUILD_DIR="$build" VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1 VOR_RUN_TEARDOWN_LOG="$scratch/teardown.log" \
  VOR_DEMO_NODE_ADDRESS="$(address)" \
  "$src/vor" run >"$scratch/run.out" 2>&1 &
run=$!
# One bound for the whole coming up (the executive, every program with its
# window, the servers, the key editor shown) and one for the tear-down:
# `patience` each, so that only a hang runs one out.
teardown_bound=$patience
deadline=$((SECONDS + patience))
client=
give_up() {
  echo "FAIL: $*"; cat "$scratch/run.out"
  [ -n "$client" ] && { kill "$client" 2>/dev/null || true; }
  kill -TERM "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  left=$(processes_of_demo)
  [ -n "$left" ] && { kill -KILL $left 2>/dev/null || true; }
  exit 1
}

wait_for_executive "$deadline" || give_up "the executive never came up"
echo "the executive serves after $SECONDS s"
daemon=
bus_daemon_known() { daemon=$(owner_pid org.freedesktop.DBus); [ -n "$daemon" ]; }
wait_for "$patience" "the pid of the run's bus daemon" bus_daemon_known || give_up "the run's bus gave no pid of its daemon"

# The programs, as the executive and the operator start them: in Bin, on
# the run's bus and hive, not children of this script.
bin=$(cd "$demo/Bin" && pwd -P)
start() {
  local program=$1
  shift
  (cd "$bin" && DBUS_SESSION_BUS_ADDRESS=$bus VOR_REGISTRY=$registry XDG_RUNTIME_DIR=$runtime \
     setsid -f "$bin/$program" "$@" >>"$scratch/programs.out" 2>&1 </dev/null)
}
expected="Ostran"
while IFS='|' read -r row program; do
  line=$(sqlite3 -readonly -cmd ".timeout $((patience * 1000))" "$bin/MalvorDB.mdb" \
    "SELECT EmulatorID || ':' || Device_Type FROM ConfigurationData WHERE EmulatorID = $row") ||
    give_up "the row $row of the demo's list could not be read"
  start "$program" "$line"
  expected="$expected $program"
done < <(sqlite3 -readonly -cmd ".timeout $((patience * 1000))" "$bin/MalvorDB.mdb" "SELECT EmulatorID, CASE Device_Type
  WHEN 'I/O TYPER' THEN 'Brimso' WHEN 'RO TYPER' THEN 'Tolvane' WHEN 'Lyr-1' THEN 'Lyr1' WHEN 'Lyr-2' THEN 'Lyr2'
  WHEN 'LINE PRINTER' THEN 'Quorrel' WHEN 'FILE TRANSFER' THEN 'Pemblow' END FROM ConfigurationData")
for program in Malvor Drovik Nissel; do
  start "$program"
  expected="$expected $program"
done
expected="$expected Zandorkeys"
[ "$(wc -w <<<"$expected")" -ge 16 ] || give_up "the demo's list holds fewer rows than it should: $expected"

# A key editor, opened as a client program opens one: its class created
# through the class table, which starts the editor's program (-Embedding),
# the function key editor shown, and the object let go at once (the editor
# keeps its program). The client waits for the program to serve on its own,
# within what is left of the bound.
tool=$build/tests/bus_call
[ -x "$tool" ] || give_up "no $tool: build the suite first"
(cd "$bin" && exec env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" XDG_RUNTIME_DIR="$runtime" \
   "$tool" --timeout $((deadline > SECONDS + 1 ? deadline - SECONDS : 1)) Zandorkeys.Lyr2ConfigClass ShowFKeyConfig=0,0) \
  >"$scratch/editor.out" 2>&1 </dev/null &
client=$!

# The programs of the demo: every process whose program lies in its Bin.
programs_of_demo() {
  find /proc/[0-9]*/exe -maxdepth 0 -lname "$bin/*" 2>/dev/null | cut -d/ -f3 || true
}
name_of() { local exe; exe=$(readlink "/proc/$1/exe" 2>/dev/null) && echo "${exe##*/}"; }
# Each program up with a window listed on the bus, and the servers beside
# them; the key editor's program counted only once its client has shown the
# editor and let go of it. A running program whose window was listed once is
# not asked again, so that a round stays short on a busy machine.
editor=0
up=0
missing=
seen=" "
start=$SECONDS
while kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  say_still_waiting "$start" "the demo whole (missing:${missing:- not yet looked}; key editor shown: $editor)"
  if [ "$editor" = 0 ] && ! kill -0 "$client" 2>/dev/null; then
    if wait "$client"; then
      editor=1
      client=
    else
      client=
      give_up "the key editor was not shown: $(cat "$scratch/editor.out")"
    fi
  fi
  windowed=
  servers=
  for p in $(programs_of_demo); do
    name=$(name_of "$p") || continue
    case $name in
      Mossel|Brellan) servers="$servers $name" ;;
      Zandorkeys) [ "$editor" = 1 ] || continue ;;&
      *) case $seen in
           *" $p "*) windowed="$windowed $name" ;;
           *) on_bus --dest="com.brakmoor.vor.proc.p$p" /windows com.brakmoor.vor.Windows.List | grep -q '^ *uint32 ' &&
                { windowed="$windowed $name"; seen="$seen$p "; } ;;
         esac ;;
    esac
  done
  missing=
  rest=" $windowed "
  for name in $expected; do
    case $rest in *" $name "*) rest=${rest/ $name / } ;; *) missing="$missing $name" ;; esac
  done
  for name in Mossel Brellan; do
    case " $servers " in *" $name "*) ;; *) missing="$missing $name" ;; esac
  done
  [ "$editor" = 1 ] && [ -z "$missing" ] && { up=1; break; }
  sleep 0.5
done
[ "$up" = 1 ] || give_up "the demo did not come up whole (missing:$missing; key editor shown: $editor)"
before=$(processes_of_demo)
before_text=$(describe $before)
declare -A names
# A process that has ended meanwhile (a server's short-lived helper) is named
# as gone.
for p in $before; do names[$p]=$(name_of "$p" || echo "(gone)"); done
echo "the whole demo is up after $SECONDS s"

# TERM to the script, which ends once its tear-down is done (one that
# hangs is said once its bound has run out); then whatever of the demo
# outlived the script, until it too has gone. The watches read the clock
# without a child process, so that they take nothing from the tear-down on
# a busy machine.
now
start_ms=$NOW
kill -TERM "$run"
if ! wait_for "$teardown_bound" "./vor run to end its tear-down after TERM" ended "$run"; then
  echo "--- the tear-down's steps so far:"; cat "$scratch/teardown.log" 2>/dev/null || true
  give_up "./vor run still runs $teardown_bound s after TERM; the demo runs:$(describe $(processes_of_demo))"
fi
now
run_ms=$((NOW - start_ms))
ended_ms=
outlived=
while :; do
  left=$(processes_of_demo)
  kill -0 "$daemon" 2>/dev/null && left="$left $daemon"
  if [ -z "${left// /}" ]; then
    now
    ended_ms=$NOW
    break
  fi
  [ -n "$outlived" ] || outlived=$(for p in $left; do name_of "$p"; done | sort | uniq -c | tr -s ' \n' ' ')
  # What was killed ends at once; only a process that hangs in the kernel
  # or one started after the tear-down's kill stays.
  now
  [ $((NOW - start_ms - run_ms)) -lt $((patience * 1000)) ] || break
  sleep 0.1
done
if [ -z "$ended_ms" ]; then
  left=$(processes_of_demo)
  say_fail "$patience s after the script ended the demo still runs:$(describe $left)$(kill -0 "$daemon" 2>/dev/null && echo " and its bus")"
  kill -KILL $left "$daemon" 2>/dev/null || true
else
  took=$((ended_ms - start_ms))
  echo "tear-down: $((took / 1000)).$(printf %03d $((took % 1000))) s for $(wc -w <<<"$before") processes of the demo;" \
       "the script ended after $run_ms ms${outlived:+, leaving for a while:$outlived}"
fi
wait "$run" 2>/dev/null || true

# The steps the tear-down took, in their order: every program with a window
# that still ran asked to close before the first signal, TERM before KILL,
# and KILL, of what ran before the signal, only to what TERM was sent to (a
# server a closing program started meanwhile may go by KILL at once).
log=$scratch/teardown.log
if [ ! -s "$log" ]; then
  say_fail "the tear-down wrote down no step"
else
  echo "tear-down steps:"; sed 's/^/  /' "$log" | cut -c1-200
  first_signal=$(grep -nE '^(term|kill) ' "$log" | head -1 | cut -d: -f1)
  for p in $seen; do
    case " $before " in *" $p "*) ;; *) continue ;; esac
    line=$(grep -nE "^close $p [1-9][0-9]*\$" "$log" | head -1 | cut -d: -f1)
    if [ -z "$line" ]; then
      say_fail "${names[$p]:-?} ($p) was never asked to close its windows"
    elif [ -n "$first_signal" ] && [ "$line" -gt "$first_signal" ]; then
      say_fail "${names[$p]:-?} ($p) was asked to close only after a signal was sent"
    fi
  done
  term_line=$(grep -n '^term ' "$log" | head -1 | cut -d: -f1)
  kill_line=$(grep -n '^kill ' "$log" | head -1 | cut -d: -f1)
  if [ -n "$kill_line" ]; then
    if [ -z "$term_line" ] || [ "$kill_line" -lt "$term_line" ]; then
      say_fail "KILL was sent before TERM"
    else
      termed=" $(grep '^term ' "$log" | cut -d' ' -f2- | tr '\n' ' ') "
      for p in $(grep '^kill ' "$log" | cut -d' ' -f2-); do
        case " $before " in *" $p "*) ;; *) continue ;; esac
        case $termed in *" $p "*) ;; *) say_fail "KILL went to ${names[$p]:-?} ($p), which was sent no TERM" ;; esac
      done
    fi
  fi
fi

if [ "$fail" != 0 ]; then
  echo "--- ran before the signal:$before_text"
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: TERM to ./vor run asked every program to close, then ended the rest, and left nothing of the demo"
