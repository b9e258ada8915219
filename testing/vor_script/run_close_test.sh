#!/usr/bin/env bash
# How `./vor run` ends, and what it refuses before it starts.
#  1. A node address outside 127.0.0.0/8 is refused before anything starts.
#  2. A run that starts its own bus, without XDG_RUNTIME_DIR: the executive
#     runs (drawn offscreen, beside the run's own X server) and emulations are
#     started on the run's bus as the executive starts them; ending the
#     executive with its close box ends the run, and afterwards none of the
#     demo's programs runs (checked by process id), the bus answers no more,
#     no program warned about its runtime folder and the run's private
#     runtime folder is gone.
#  3. A run on the caller's bus leaves the caller's programs running.
# Usage: run_close_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"
common=(VOR_BUILD_DIR="$build" VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1)

# ---- 1. addresses the demo node must not serve on -------------------------------
for bad in 0.0.0.0 192.168.1.10 10.0.0.1 127.0.0.256 127.1 localhost; do
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS "${common[@]}" VOR_RUN_NO_WINDOW=1 VOR_DEMO_NODE_ADDRESS="$bad" \
    "$src/vor" run >"$scratch/refused.out" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    say_fail "./vor run took the node address $bad"
  elif ! grep -q "VOR_DEMO_NODE_ADDRESS '$bad' is not a loopback address" "$scratch/refused.out"; then
    say_fail "no clear refusal of $bad:"; cat "$scratch/refused.out"
  fi
  if [ -e "$demo" ]; then say_fail "the run made its install for $bad before refusing it"; rm -rf "$demo"; fi
done

# ---- 2. the run's own bus: ending the executive ends the demo's programs -------
node=$(address)
env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY "${common[@]}" \
  VOR_DEMO_NODE_ADDRESS="$node" "$src/vor" run >"$scratch/run.out" 2>&1 &
run=$!

# The run's bus and hive, from the file it writes for other terminals once
# its setup is done, which takes what it takes on a busy machine.
env_written() { [ -s "$demo/env" ] && grep -q DBUS_SESSION_BUS_ADDRESS "$demo/env"; }
wait_for --while "$run" "$patience" "the run's env file" env_written || true
if ! env_written; then
  echo "FAIL: the run wrote no $demo/env"; cat "$scratch/run.out"; kill "$run" 2>/dev/null; exit 1
fi
bus=$(sed -n 's/^export DBUS_SESSION_BUS_ADDRESS=//p' "$demo/env"); bus=$(eval echo "$bus")
runtime=$(sed -n 's/^export XDG_RUNTIME_DIR=//p' "$demo/env"); runtime=$(eval echo "$runtime")
[ -n "$runtime" ] || say_fail "no private runtime folder was made for the run"

# The executive up on the run's bus.
executive=
executive_up() { executive=$(owner_pid com.brakmoor.vor.Ostran); [ -n "$executive" ]; }
wait_for --while "$run" "$patience" "the executive on the run's bus" executive_up || true
if [ -z "$executive" ]; then
  echo "FAIL: the executive never came up"; cat "$scratch/run.out"; kill "$run" 2>/dev/null; exit 1
fi

# Emulations as the executive starts them: "<id>:<type>" in Bin, on the
# run's bus and hive, not children of this script.
bin=$(cd "$demo/Bin" && pwd -P)
start_row() {
  local title=$1 program=$2 row
  row=$(row_of "$title")
  (cd "$bin" && DBUS_SESSION_BUS_ADDRESS=$bus VOR_REGISTRY=$demo/registry XDG_RUNTIME_DIR=$runtime \
     setsid -f "$bin/$program" "$row" >>"$scratch/programs.out" 2>&1 </dev/null)
}
start_row "IO Typer 1" Brimso
start_row "Lyr2 Station 1" Lyr2
start_row "Line Printer 1" Quorrel

# The install's processes: every process whose program lies in its Bin.
programs_of_demo() {
  find /proc/[0-9]*/exe -maxdepth 0 -lname "$bin/*" 2>/dev/null | cut -d/ -f3 || true
}
names_of() { local p; for p in "$@"; do readlink "/proc/$p/exe" 2>/dev/null; done | sed 's|.*/||' | sort -u | tr '\n' ' '; }
# Each emulation with its window listed on the bus, and the line printer's
# server beside it.
emulations_up() {
  local p windows=0 seen
  seen=$(names_of $(programs_of_demo))
  for p in $(programs_of_demo); do
    ! has_window "$p" || windows=$((windows + 1))
  done
  case " $seen" in *" Brimso "*) ;; *) return 1 ;; esac
  case " $seen" in *" Lyr2 "*) ;; *) return 1 ;; esac
  case " $seen" in *" Quorrel "*) ;; *) return 1 ;; esac
  case " $seen" in *" Brellan "*) ;; *) return 1 ;; esac
  # The executive and the three emulations have their windows.
  [ "$windows" -ge 4 ]
}
up=0
wait_for "$patience" "the emulations with their windows and the line printer's server" emulations_up && up=1
pids=$(programs_of_demo | tr '\n' ' ')
[ "$up" = 1 ] || say_fail "the emulations did not come up with their windows (running: $(names_of $pids))"

# The executive's close boxes (what File / Exit does).
for handle in $(on_bus --dest="com.brakmoor.vor.proc.p$executive" /windows com.brakmoor.vor.Windows.List |
                  sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'); do
  on_bus --dest="com.brakmoor.vor.proc.p$executive" /windows com.brakmoor.vor.Windows.Post \
    "uint32:$handle" uint32:16 int64:0 int64:0 >/dev/null || true
done
if ! wait_for "$patience" "the run to end once the executive was closed" ended "$run"; then
  say_fail "the run did not end $patience s after the executive was closed"
  kill "$run" 2>/dev/null || true
fi
status=0
wait "$run" || status=$?
[ "$status" = 0 ] || say_fail "./vor run ended with $status"
alive=
for p in $pids; do
  if process_runs "$p"; then alive="$alive $p($(names_of "$p"))"; fi
done
[ -z "$alive" ] || say_fail "programs of the demo still run after the run ended:$alive"
for p in $alive; do kill -KILL "${p%%(*}" 2>/dev/null || true; done
bus_gone() {
  ! DBUS_SESSION_BUS_ADDRESS=$bus timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
      --print-reply / org.freedesktop.DBus.GetId >/dev/null 2>&1
}
wait_for "$patience" "the run's own bus to stop answering" bus_gone || say_fail "the run's own bus still answers"
[ -n "$runtime" ] && [ -e "$runtime" ] && say_fail "the run's private runtime folder $runtime is still there"
if grep -qi "XDG_RUNTIME_DIR" "$scratch/run.out" "$scratch/programs.out" 2>/dev/null; then
  say_fail "a program warned about its runtime folder:"; grep -i XDG_RUNTIME_DIR "$scratch/run.out" "$scratch/programs.out"
fi

# ---- 3. the caller's bus: the caller's programs stay ----------------------------
caller=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
caller_bus=$(echo "$caller" | sed -n 1p)
caller_pid=$(echo "$caller" | sed -n 2p)
row=$(row_of "RO Typer 1")
(cd "$bin" && DBUS_SESSION_BUS_ADDRESS=$caller_bus VOR_REGISTRY=$demo/registry \
   setsid -f "$bin/Tolvane" "$row" >>"$scratch/programs.out" 2>&1 </dev/null)
typer=
typer_up() {
  local p
  for p in $(DBUS_SESSION_BUS_ADDRESS=$caller_bus timeout 5 dbus-send --session --dest=org.freedesktop.DBus \
      --type=method_call --print-reply /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null |
      sed -n 's/^ *string "com\.brakmoor\.vor\.proc\.p\([0-9]*\)"$/\1/p'); do
    [ "$(names_of "$p")" != "Tolvane " ] || typer=$p
  done
  [ -n "$typer" ]
}
wait_for "$patience" "the caller's typer on the caller's bus" typer_up || true
if [ -z "$typer" ]; then
  say_fail "the caller's typer never came up"
else
  status=0
  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$caller_bus" "${common[@]}" VOR_RUN_NO_WINDOW=1 VOR_DEMO_NODE_ADDRESS="$(address)" \
    "$src/vor" run >"$scratch/joined.out" 2>&1 || status=$?
  [ "$status" = 0 ] || { say_fail "./vor run on the caller's bus ended with $status"; cat "$scratch/joined.out"; }
  kill -0 "$typer" 2>/dev/null || say_fail "./vor run on the caller's bus ended the caller's typer"
  kill "$typer" 2>/dev/null || true
fi
kill "$caller_pid" 2>/dev/null || true

if [ "$fail" != 0 ]; then
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: refused addresses, the run's own programs ended with it, the caller's left running"
