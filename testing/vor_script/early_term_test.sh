#!/usr/bin/env bash
# TERM never ends a window program by its default action, however early it
# comes, and ends it with exit 0:
# - the moment the program is first on the bus (its first connection, well
#   before its window's end is registered), whatever it catches then, and at
#   the very first listing of its window by the window broker, for every
#   window program of the demo and the tools;
# - with a key editor up, opened over the bus as the stations' Configure
#   menus open it;
# - with a box up that a second copy shows before any window of its own
#   ("already running"), on a display of the test's own: the box ends as
#   its Esc ends it and the copy as after its OK;
# - with a box of its start-up up, on that display: the read-only typer's
#   for a row that does not exist (it ends with exit 0), the upgrade tool's
#   refusal of a user outside the administrator group (it ends as its OK
#   ends it, with exit 1).
# Started as nohup and a script's & start it (HUP and INT ignored), the I/O
# typer keeps running on HUP and INT, and TERM ends it. No program of the
# suite has SIGPIPE at its default: every window program, key editor and
# server met here ignores it, and the tools' usage written to a pipe nobody
# reads ends none of them by SIGPIPE.
# Usage: early_term_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (./vor deps installs it)"; exit 1; }
tool=$build/tests/bus_call
[ -x "$tool" ] || { echo "FAIL: no $tool: build the suite first"; exit 1; }

end_display() { if [ -n "$xserver" ]; then kill -TERM "$xserver" 2>/dev/null; wait "$xserver" 2>/dev/null; fi; return 0; }
trap end_display EXIT

start_demo_run
wait_for_executive $((SECONDS + patience)) || give_up "the executive never came up"
bin=$(cd "$demo/Bin" && pwd -P)

# Whether process PID is on the bus under its process name (taken with its
# first bus connection), whatever it catches by then.
on_the_bus() { [ "$(owner_pid "com.brakmoor.vor.proc.p$1")" = "$1" ]; }
# The signals process PID ignores (its SigIgn mask), empty when it cannot
# be read.
ignored_of() {
  local mask
  status_field mask "$1" SigIgn
  echo "$mask"
}
# Says so when process PID, said as WHAT, has SIGPIPE (bit 13 of SigIgn) at
# its default; returns 2 when it has ended before it could be asked.
check_pipe() {
  local mask
  mask=$(ignored_of "$1")
  [ -n "$mask" ] || return 2
  (((0x$mask & 0x1000) != 0)) && return 0
  say_fail "$2 has SIGPIPE at its default (pid $1, SigIgn $mask)"
}
# The same, for a process that must still run: one that has ended is said.
expect_pipe() {
  local status=0
  check_pipe "$1" "$2" || status=$?
  [ "$status" != 2 ] || say_fail "$2 (pid $1) ended before its signals could be read"
}
# The programs whose SIGPIPE was looked at.
pipe_seen=
# Looks at the SIGPIPE of program PID said as WHAT, at each start of a
# program as it comes (one may end by itself before it is asked); a program
# never seen is said at the end.
note_pipe() {
  if check_pipe "$1" "$2"; then pipe_seen+=" $2"; fi
  return 0
}
# The processes running PROGRAM of the demo's Bin (found by one process, not
# one for each process of the machine: a busy machine runs many).
pids_of() { find /proc/[0-9]*/exe -maxdepth 0 -lname "$bin/$1" 2>/dev/null | cut -d/ -f3 || true; }
# Waits (for `patience`, while PID runs) until the command after it
# succeeds, asking again at once: the moment is what counts.
until_pid() {
  local pid=$1
  shift
  wait_for --while "$pid" --every 0 "$patience" "$*" "$@"
}
# Whether process PID owns the bus name NAME.
serves() { [ "$(owner_pid "$2")" = "$1" ]; }

# program | device title of its row (none: no command line)
programs=(
  "Brimso|IO Typer 1"
  "Tolvane|RO Typer 1"
  "Lyr1|Lyr1 Station 1"
  "Lyr2|Lyr2 Station 1"
  "Quorrel|Line Printer 1"
  "Pemblow|File Transfer 1"
  "Nissel|"
  "Malvor|"
  "Drovik|"
  "Harrox|"
  "Welkam|"
)
expect_pipe "$executive" Ostran
servers_seen=
for c in "${programs[@]}"; do
  IFS='|' read -r program title <<<"$c"
  args=()
  [ -n "$title" ] && args=("$(row_of "$title")")
  for when in on_the_bus listed; do
    launch "$program" "${args[@]}"
    case $when in
      on_the_bus) until_pid "$pid" on_the_bus "$pid" && ready=1 || ready=0 ;;
      listed) until_pid "$pid" has_window "$pid" && ready=1 || ready=0 ;;
    esac
    if [ "$ready" = 0 ]; then
      if ended "$pid"; then
        wait "$pid" && status=0 || status=$?
        say_fail "$program ended by itself (exit $status) before it was $when; it said: $(tail -n 3 "$scratch/programs.out")"
      else
        say_fail "$program: not $when within $patience s, so no TERM"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
      fi
      continue
    fi
    note_pipe "$pid" "$program"
    if [ "$when" = listed ]; then
      # The servers the demo and the program started (the line printer's
      # own, the message log's), each read once it serves on the bus: its
      # start-up, which sets its signals, has run by then. A copy that ends
      # without serving (another serves already, or it was idle) is passed.
      for server in Mossel Brellan; do
        for p in $(pids_of "$server"); do
          name=com.brakmoor.vor.Mossel
          [ "$server" = Brellan ] && name=com.brakmoor.vor.Brellan.p$p
          served=0
          wait_for --while "$p" "$patience" "$server (pid $p) to serve as $name" serves "$p" "$name" || served=$?
          case $served in
            0) expect_pipe "$p" "$server"; servers_seen+=" $server" ;;
            1) say_fail "$server (pid $p) runs but never served as $name" ;;
          esac
        done
      done
    fi
    term_ends "$pid" "$program (TERM once $when)"
  done
done
for server in Mossel Brellan; do
  [[ " $servers_seen " == *" $server "* ]] || say_fail "no $server ran to look at"
done
for c in "${programs[@]}"; do
  program=${c%%|*}
  [[ " $pipe_seen " == *" $program "* ]] || say_fail "$program ended each time before its SIGPIPE could be read"
done
# The tools, their usage or complaint written to a pipe whose reader has
# gone: a failure of the write, never SIGPIPE or an abort (subprocess gives
# the child SIGPIPE's default, as a shell does).
python3 - "$bin" "$patience" Brellan vorreg vordb kestradump vorregsvr ftctl <<'PY' || say_fail "a tool ended by a signal (SIGPIPE, an abort), or never ended, with nobody reading its output"
import os, subprocess, sys
folder, patience, failed = sys.argv[1], float(sys.argv[2]), False
for tool in sys.argv[3:]:
    r, w = os.pipe()
    os.close(r)
    try:
        code = subprocess.run([os.path.join(folder, tool)], stdin=subprocess.DEVNULL, stdout=w, stderr=w,
                              timeout=patience).returncode
    except subprocess.TimeoutExpired:
        print(f"FAIL: {tool} with nobody reading its output still ran {patience:g} s after its start")
        failed = True
        continue
    finally:
        os.close(w)
    print(f"{tool} with nobody reading its output: exit {code}")
    failed |= code < 0
sys.exit(1 if failed else 0)
PY

# Started as nohup and a script's & leave a program, HUP and INT ignored:
# once its window is listed (its start-up, which sets its signals, has run)
# both are still ignored, not caught, so that neither can end it however
# long its close would take; sent both, it still answers on the bus after
# them, and TERM ends it.
row=$(row_of "IO Typer 1")
(trap '' HUP INT; cd "$bin" && exec env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" \
   XDG_RUNTIME_DIR="$runtime" "$bin/Brimso" "$row" >>"$scratch/programs.out" 2>&1 </dev/null) &
pid=$!
if until_pid "$pid" has_window "$pid"; then
  mask=$(ignored_of "$pid")
  [ -n "$mask" ] && (((0x$mask & 0x3) == 0x3)) ||
    say_fail "Brimso started with HUP and INT ignored no longer ignores both (pid $pid, SigIgn ${mask:-unread})"
  kill -HUP "$pid"
  kill -INT "$pid"
  # Still answering: its window listed by its broker, asked until it
  # answers (a busy machine may keep the answer back) or the program ends.
  if until_pid "$pid" has_window "$pid" && ! ended "$pid"; then
    term_ends "$pid" "Brimso started with HUP and INT ignored, after HUP and INT"
  else
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" && status=0 || status=$?
    say_fail "Brimso started with HUP and INT ignored stopped answering on HUP or INT (exit $status)"
  fi
else
  say_fail "Brimso started with HUP and INT ignored showed no window"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
fi

# The key editors, each shown through its class as a station shows it, the
# object let go at once (the editor keeps its program).
owns() { [ "$(owner_pid "com.brakmoor.vor.$2")" = "$1" ]; }
editors=(
  "Zandorkeys|Zandorkeys.Lyr2ConfigClass|ShowFKeyConfig=0,0"
  "Zandorkeys|Zandorkeys.Lyr2ConfigClass|ShowButtonConfig=0,0"
  "Lyr1Config|Lyr1Config.Lyr1ConfigClass|ShowLyr1FKeyConfig=0,0"
)
for c in "${editors[@]}"; do
  IFS='|' read -r program class call <<<"$c"
  launch "$program" -Embedding
  editor=$pid
  if ! until_pid "$editor" owns "$editor" "$program"; then
    say_fail "$program never served its class"
  elif ! (cd "$bin" && env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" XDG_RUNTIME_DIR="$runtime" \
            "$tool" --timeout "$patience" "$class" "$call" >"$scratch/editor.out" 2>&1 </dev/null); then
    say_fail "$program: $call failed: $(cat "$scratch/editor.out")"
  elif ! until_pid "$editor" has_window "$editor"; then
    say_fail "$program: $call showed no window"
  else
    expect_pipe "$editor" "$program"
    term_ends "$editor" "$program with its editor up ($call)"
    continue
  fi
  kill -KILL "$editor" 2>/dev/null || true
  wait "$editor" 2>/dev/null || true
done

# A second copy with its "already running" box up, on a display of its own.
start_xserver || give_up "Xvfb gave no display that takes a client: $(cat "$scratch/xvfb.out")"
# Asked every 0.1 s: a client a moment is more than the X server needs
# to answer, and a faster stream of clients can keep the program's own
# connection from being taken under load.
box_up() {
  DISPLAY=$display xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable' && return 0
  sleep 0.1
  return 1
}

# The first Malvor, offscreen; the executive is the run's own.
launch Malvor
first=$pid
until_pid "$first" has_window "$first" || say_fail "the first Malvor did not come up"
with=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
for c in "Ostran|Ostran Message" "Malvor|Configuration Message"; do
  IFS='|' read -r program title <<<"$c"
  launch "$program"
  if until_pid "$pid" box_up "$title"; then
    term_ends "$pid" "a second $program with its box \"$title\" up"
  else
    if kill -0 "$pid" 2>/dev/null; then
      say_fail "a second $program showed no box \"$title\" within $patience s"
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    else
      wait "$pid" && status=0 || status=$?
      say_fail "a second $program ended with $status and no box \"$title\" seen; the X server said: $(tail -n 5 "$scratch/xvfb.out" 2>/dev/null)"
    fi
  fi
done
# A box of the start-up up: a row that does not exist, the upgrade tool's
# refusal (the administrator group one the user is not in).
reg() { DBUS_SESSION_BUS_ADDRESS=$bus VOR_REGISTRY=$registry "$bin/vorreg" "$@"; }
security='SOFTWARE\BRAKMOOR\Vor\Security'
group=$(reg get "$security" AdministratorGroup 2>"$scratch/reg.err") ||
  give_up "the administrator group could not be read: $(cat "$scratch/reg.err")"
for c in "Tolvane|99:RO TYPER|Database command line err|0|" "Harrox||Harrox|1|vor-no-such-group-$$"; do
  IFS='|' read -r program row title status outsider <<<"$c"
  [ -z "$outsider" ] || reg set "$security" AdministratorGroup "$outsider"
  args=()
  [ -n "$row" ] && args=("$row")
  launch "$program" "${args[@]}"
  if until_pid "$pid" box_up "$title"; then
    term_ends "$pid" "$program with its start-up's box \"$title\" up" "$status"
  else
    say_fail "$program showed no box \"$title\""
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  [ -z "$outsider" ] || reg set "$security" AdministratorGroup "$group"
done
unset with
term_ends "$first" "the first Malvor"

# The run ends with its executive.
kill -TERM "$executive"
wait_for "$patience" "the run to end after TERM to the executive" ended "$run" ||
  say_fail "the run still runs $patience s after TERM to the executive"
wait "$run" || true
left=$(processes_of_demo)
[ -z "$left" ] || { kill -KILL $left 2>/dev/null || true; }

if [ "$fail" != 0 ]; then
  echo "--- the programs said:"; tail -30 "$scratch/programs.out" 2>/dev/null
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: TERM ended every program with exit 0 (the refusal as its OK), however early it came; HUP and INT ignored at start stayed so; SIGPIPE ignored everywhere"
