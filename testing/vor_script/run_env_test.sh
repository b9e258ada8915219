#!/usr/bin/env bash
# What `./vor run` says and writes for other terminals, so that its demo's
# env file stays true.
#   display  A DISPLAY no X server answers on, and a WAYLAND_DISPLAY with
#            no DISPLAY: the run says so, naming it, before it sets anything
#            up (no install, no env file), and ends with a status that is
#            not 0.
#   starting A second run while the first holds the demo folder (its path
#            holding a space and a quote): while the first still sets up
#            (its env file older than its lock), the second says that the
#            demo is starting, once the env file is the first run's, how to
#            join it; either way the join hint works pasted into a shell.
#   live     A run without a display: the env file names the display of the
#            run's own X server, and a program started with the env file
#            read reaches it, finds the executive's window there, and is
#            refused without the file's cookie. While that demo runs, a
#            second `./vor run` for the same demo folder says that the demo
#            runs, how to join it and how to end it, and ends by itself with
#            a status that is not 0, leaving the running demo (the run, its
#            executive, its node) and its install and env file as they were
#            (bytes, time of change, the program files setup would replace).
#            A second demo folder started in that demo's session is refused
#            before its node starts, saying what a second demo needs; the
#            line it gives, pasted there, runs the second demo beside the
#            first, which it leaves alone. The first run then ends on TERM,
#            its X server with it.
# Usage: run_env_test.sh SOURCE_DIR BUILD_DIR display|starting|live (inside
# testing/vor-test-env).
set -eu
src=$1
build=$2
mode=$3
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"
command -v xdpyinfo >/dev/null && command -v Xvfb >/dev/null ||
  { echo "FAIL: xdpyinfo or Xvfb is missing (./vor deps installs them)"; exit 1; }

# Runs `./vor run` with the arguments to env given (added to run_env), its
# output in FILE and its status in `status`; a run that has not ended by
# itself after 90 s is ended by TERM (status 124).
run_bounded() {
  local out=$1
  shift
  status=0
  timeout 90 "${run_env[@]}" "$@" "$src/vor" run >"$out" 2>&1 </dev/null || status=$?
}

if [ "$mode" = display ]; then
  # A display number no X server of this machine serves.
  number=
  for n in $(seq 700 799); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { number=$n; break; }
  done
  [ -n "$number" ] || { echo "FAIL: no free display number in 700-799"; exit 1; }
  # Each setting the run is given, and what it must name: an X display no
  # server answers on, and a Wayland display without an X one (the
  # programs draw through X only).
  for given in "DISPLAY=:$number" "WAYLAND_DISPLAY=wayland-of-no-one"; do
    run_bounded "$scratch/display.out" "$given"
    echo "--- with $given:"; cat "$scratch/display.out"
    if [ "$status" = 0 ] || [ "$status" -ge 124 ]; then
      say_fail "the run with $given ended with $status, not by itself in failure"
    fi
    grep -qF "$given" "$scratch/display.out" || say_fail "the run did not say that it cannot use $given"
    grep -q "install folder .* ready" "$scratch/display.out" && say_fail "the run with $given set up its install first"
    for made in Bin registry env; do
      [ -e "$demo/$made" ] && say_fail "the run with $given made $demo/$made"
    done
    [ -e "$demo" ] && say_fail "the run with $given left the demo folder $demo it made"
  done
  [ "$fail" = 0 ] || exit 1
  echo "ok: an unreachable display and a Wayland one alone were said before anything was set up"
  exit 0
fi

# The command a run's output OUT gives after TEXT on its line, pasted into
# a shell that then prints JOINED (which the env file the command reads
# sets).
pasted() {
  local hint
  hint=$(grep -F -- "$2" "$1" | head -1)
  hint=${hint#*"$2"}
  bash -c "$hint"' && echo "$JOINED"' 2>&1 || true
}

if [ "$mode" = starting ]; then
  # ---- starting: a second run while the first still sets up -------------
  # A demo folder whose path holds a space and a quote, held as a first run
  # holds it (its lock, its pid) before it has written its env file: the
  # one there is left from an earlier run.
  held="$scratch/a demo's folder"
  mkdir -p "$held"
  exec {lock}>>"$held/run.lock"
  flock -n "$lock" || { echo "FAIL: the lock of $held is held"; exit 1; }
  echo 'export JOINED=earlier' >"$held/env"
  touch -d '1 hour ago' "$held/env"
  echo $$ >"$held/run.lock"
  run_bounded "$scratch/starting.out" VOR_DEMO_DIR="$held"
  echo "--- while the first run starts:"; cat "$scratch/starting.out"
  [ "$status" != 0 ] && [ "$status" -lt 124 ] || say_fail "the second run ended with $status, not by itself in failure"
  grep -q "still starting" "$scratch/starting.out" || say_fail "the second run did not say that the demo is starting"
  grep -q "to join it, in another" "$scratch/starting.out" &&
    say_fail "the second run said to join the demo with an env file an earlier run left"
  [ "$(pasted "$scratch/starting.out" "join it in another terminal: ")" = earlier ] ||
    say_fail "the join hint, pasted, does not read $held/env"
  # Once the first run has written its env file.
  echo 'export JOINED=now' >"$held/env"
  run_bounded "$scratch/up.out" VOR_DEMO_DIR="$held"
  echo "--- once the first run is up:"; cat "$scratch/up.out"
  [ "$status" != 0 ] && [ "$status" -lt 124 ] || say_fail "the second run ended with $status, not by itself in failure"
  grep -q "still starting" "$scratch/up.out" && say_fail "the second run said that a demo that is up is starting"
  [ "$(pasted "$scratch/up.out" "to join it, in another terminal: ")" = now ] ||
    say_fail "the join hint, pasted, does not read $held/env"
  [ "$(cat "$held/env")" = 'export JOINED=now' ] || say_fail "the second run changed the env file"
  [ -e "$held/Bin" ] && say_fail "the second run set up an install"
  [ "$fail" = 0 ] || exit 1
  echo "ok: a second run says that the demo starts, or how to join it, in a hint that works pasted"
  exit 0
fi

# ---- live: the env file's display, and a second run while the demo runs ------
# The executive draws on the display it is given (not offscreen), so that
# its window shows where the env file says.
run_env+=(QT_QPA_PLATFORM=xcb)
start_demo_run
wait_for_executive $((SECONDS + patience)) || give_up "the executive never came up"
bin=$(cd "$demo/Bin" && pwd -P)
# The env file is written whole before the executive starts.
shown=$(sed -n 's/^export DISPLAY=//p' "$demo/env")
# What a program started from another terminal sees, with the env file
# read: the display answers with the file's cookie and only with it, and
# the executive's window is on it.
joined() { env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY bash -c '. "$1"; shift; "$@"' - "$demo/env" "$@"; }
if [ -z "$shown" ]; then
  say_fail "the env file names no display: $(cat "$demo/env")"
else
  joined xdpyinfo >/dev/null 2>"$scratch/xdpyinfo.err" ||
    say_fail "xdpyinfo with the env file read did not reach $shown: $(cat "$scratch/xdpyinfo.err")"
  executive_shown() { joined xwininfo -root -tree 2>/dev/null | grep -q '"Vor Executive'; }
  wait_for "$patience" "the executive's window on $shown" executive_shown || say_fail "no window of the executive shows on the env file's display $shown"
  joined env XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 &&
    say_fail "the demo's display $shown lets in a client without its cookie"
  display_of_executive=$(tr '\0' '\n' <"/proc/$executive/environ" | sed -n 's/^DISPLAY=//p')
  [ "$display_of_executive" = "$(eval echo "$shown")" ] ||
    say_fail "the executive runs on '$display_of_executive', the env file names $shown"
fi

# What the run said: that its display shows nowhere, and a join hint that
# works pasted.
grep -q "the demo runs unseen" "$scratch/run.out" || say_fail "the run did not say that its display shows nowhere"
[ "$(pasted "$scratch/run.out" "in another terminal: " | sed 's/^$/set/')" = set ] ||
  say_fail "the run's join hint, pasted, does not read $demo/env"

# The second run, for the same demo folder.
for made in "$demo/env" "$demo/Bin/MemoryHelp.txt"; do
  [ -f "$made" ] || give_up "the first run made no $made"
done
cp -p "$demo/env" "$scratch/env.before"
env_stamp=$(stat -c '%Y.%y %i' "$demo/env")
help_stamp=$(stat -c '%Y.%y %i' "$demo/Bin/MemoryHelp.txt")
node=$(find /proc/[0-9]*/exe -maxdepth 0 -lname "$bin/nemsim" 2>/dev/null | cut -d/ -f3 | head -1 || true)
run_bounded "$scratch/second.out"
echo "--- the second run said:"; cat "$scratch/second.out"
if [ "$status" = 0 ] || [ "$status" -ge 124 ]; then
  say_fail "the second run ended with $status, not by itself in failure"
fi
grep -q "runs already" "$scratch/second.out" || say_fail "the second run did not say that the demo runs"
[ "$(pasted "$scratch/second.out" "to join it, in another terminal: " | sed 's/^$/set/')" = set ] ||
  say_fail "the second run did not say how to join the demo in a hint that works pasted"
grep -q "to end it" "$scratch/second.out" || say_fail "the second run did not say how to end the demo"
grep -q "install folder .* ready" "$scratch/second.out" && say_fail "the second run set up the install again"
cmp -s "$scratch/env.before" "$demo/env" || say_fail "the second run changed the env file: $(cat "$demo/env")"
[ "$(stat -c '%Y.%y %i' "$demo/env")" = "$env_stamp" ] || say_fail "the second run wrote the env file"
[ "$(stat -c '%Y.%y %i' "$demo/Bin/MemoryHelp.txt")" = "$help_stamp" ] ||
  say_fail "the second run set up the install again (Bin/MemoryHelp.txt was replaced)"
kill -0 "$run" 2>/dev/null || say_fail "the first run ended"
[ "$(owner_pid com.brakmoor.vor.Ostran)" = "$executive" ] || say_fail "the first run's executive no longer serves"
if [ -n "$node" ]; then
  kill -0 "$node" 2>/dev/null || say_fail "the first run's node ended"
else
  say_fail "the first run's node was not found"
fi
[ -z "$shown" ] || joined xdpyinfo >/dev/null 2>&1 || say_fail "the demo's display $shown no longer answers"

# A second demo folder on an address of its own, started from the first
# demo's session (its runtime folder, bus and display, as a terminal of a
# desktop session has them): refused before its node starts, the refusal
# saying that the executive runs once per user and session, what a second
# demo needs and how to end the first, and the first demo left running.
# The line it gives, pasted into that session, runs the second demo beside
# the first in a session of its own; that demo ends on TERM, the first
# still running.
first_address=
for setting in "${run_env[@]}"; do
  case $setting in VOR_DEMO_NODE_ADDRESS=*) first_address=${setting#*=} ;; esac
done
second_address=$first_address
while [ "$second_address" = "$first_address" ]; do second_address=$(address); done
second=$scratch/second-demo
# A command run after this prefix runs in the first demo's session (read
# from its env file), the test's prebuilt programs given to any run; it
# takes the prefix's process.
in_first_session=(env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY -u VOR_REGISTRY VOR_BUILD_DIR="$build"
                  VOR_RUN_PREBUILT=1 bash -c '. "$1"; shift; unset VOR_REGISTRY; exec "$@"' - "$demo/env")
of_second() { processes_with "VOR_REGISTRY=$second/registry"; }
second_gone() { [ -z "$(of_second)" ]; }
status=0
"${in_first_session[@]}" timeout 90 env VOR_DEMO_DIR="$second" VOR_DEMO_NODE_ADDRESS="$second_address" "$src/vor" run \
  >"$scratch/beside.out" 2>&1 </dev/null || status=$?
echo "--- a second demo folder started in the first's session said:"; cat "$scratch/beside.out"
[ "$status" != 0 ] && [ "$status" -lt 124 ] || say_fail "the second demo folder's run ended with $status, not by itself in failure"
grep -q "a Vor Executive runs already for this user" "$scratch/beside.out" ||
  say_fail "the second demo folder's run did not say that an executive runs for the user"
grep -q "the executive runs once per user and session" "$scratch/beside.out" ||
  say_fail "the refusal did not say that the executive runs once per user and session"
grep -q "a second demo runs beside it as another user, or in a session of its own" "$scratch/beside.out" ||
  say_fail "the refusal did not say what a second demo needs"
grep -q "end that executive first" "$scratch/beside.out" || say_fail "the refusal did not say to end the first demo's executive"
left=$(of_second)
[ -z "$left" ] || { say_fail "the refused run left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
kill -0 "$run" 2>/dev/null || say_fail "the first run ended when a second demo folder was refused"
[ "$(owner_pid com.brakmoor.vor.Ostran)" = "$executive" ] || say_fail "the first run's executive no longer serves after the refusal"

line=$(grep -F "in a session of its own" "$scratch/beside.out" | head -1 || true)
line=${line#*"started in another terminal: "}
echo "--- the line pasted: $line"
# The run is this process (each shell on the way ends in exec), so that
# TERM reaches it.
"${in_first_session[@]}" bash -c "exec $line" >"$scratch/second.run.out" 2>&1 </dev/null &
second_run=$!
second_bus=
second_executive=
second_up() {
  if [ -z "$second_bus" ] && [ -s "$second/env" ] && grep -q XDG_RUNTIME_DIR "$second/env"; then
    second_bus=$(sed -n 's/^export DBUS_SESSION_BUS_ADDRESS=//p' "$second/env"); second_bus=$(eval echo "$second_bus")
  fi
  [ -n "$second_bus" ] && second_executive=$(bus=$second_bus owner_pid com.brakmoor.vor.Ostran)
  [ -n "$second_executive" ]
}
if wait_for --while "$second_run" "$patience" "the second demo's executive on its own bus" second_up; then
  [ "$second_bus" != "$bus" ] || say_fail "the second demo runs on the first's bus $bus"
  [ "$second_executive" != "$executive" ] || say_fail "the second demo's executive is the first's"
  [ "$(owner_pid com.brakmoor.vor.Ostran)" = "$executive" ] || say_fail "the first run's executive no longer serves beside the second"
  kill -TERM "$second_run"
  wait_for "$patience" "the second run to end on TERM" ended "$second_run" ||
    { say_fail "the second run still runs $patience s after TERM"; kill -KILL "$second_run" 2>/dev/null || true; }
  wait_for "$patience" "the second demo's processes to end" second_gone || true
  left=$(of_second)
  [ -z "$left" ] || { say_fail "the second demo still runs after its run's end:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
else
  say_fail "the line the refusal gave did not run a second demo beside the first"
  kill -TERM "$second_run" 2>/dev/null || true
fi
wait "$second_run" 2>/dev/null || true
echo "--- the second demo's run said:"; cat "$scratch/second.run.out"
kill -0 "$run" 2>/dev/null || say_fail "the first run ended with the second demo"
[ "$(owner_pid com.brakmoor.vor.Ostran)" = "$executive" ] || say_fail "the first run's executive no longer serves after the second demo's end"

# The first run ends on TERM, and its X server with it.
kill -TERM "$run"
wait_for "$patience" "the first run to end on TERM" ended "$run" ||
  give_up "the first run still runs $patience s after TERM"
wait "$run" 2>/dev/null || true
expect_demo_gone "after the first run's end"
[ -n "$shown" ] && joined xdpyinfo >/dev/null 2>&1 && say_fail "the demo's X server $shown still runs after the run's end"

if [ "$fail" != 0 ]; then
  echo "--- the first run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: the env file's display is the demo's; a second run left the running demo alone; a second demo folder in its session was refused saying what it needs, and the line it gave ran it beside the first"
