#!/usr/bin/env bash
# What `./vor run` says and writes for other terminals, so that its demo's
# env file stays true.
#   display  A DISPLAY no X server answers on: the run says so, naming the
#            display, before it sets anything up (no install, no env file),
#            and ends with a status that is not 0.
#   live     A run without a display: the env file names the display of the
#            run's own X server, and a program started with the env file
#            read reaches it, finds the executive's window there, and is
#            refused without the file's cookie. While that demo runs, a
#            second `./vor run` for the same demo folder says that the demo
#            runs, how to join it and how to end it, and ends by itself with
#            a status that is not 0, leaving the running demo (the run, its
#            executive, its node) and its install and env file as they were
#            (bytes, time of change, the program files setup would replace).
#            The first run then ends on TERM, its X server with it.
# Usage: run_env_test.sh SOURCE_DIR BUILD_DIR display|live (inside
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
  run_bounded "$scratch/display.out" DISPLAY=":$number"
  cat "$scratch/display.out"
  if [ "$status" = 0 ] || [ "$status" -ge 124 ]; then
    say_fail "the run with DISPLAY=:$number ended with $status, not by itself in failure"
  fi
  grep -qF "DISPLAY=:$number" "$scratch/display.out" ||
    say_fail "the run did not say that it cannot reach the display :$number"
  grep -q "install folder .* ready" "$scratch/display.out" && say_fail "the run set up its install first"
  for made in Bin registry env; do
    [ -e "$demo/$made" ] && say_fail "the run made $demo/$made"
  done
  [ -e "$demo" ] && say_fail "the run left the demo folder $demo it made"
  [ "$fail" = 0 ] || exit 1
  echo "ok: an unreachable display was said before anything was set up"
  exit 0
fi

# ---- live: the env file's display, and a second run while the demo runs ------
# The executive draws on the display it is given (not offscreen), so that
# its window shows where the env file says.
run_env+=(QT_QPA_PLATFORM=xcb)
start_demo_run
wait_for_executive $((SECONDS + 300)) || give_up "the executive never came up"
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
grep -qF ". $demo/env" "$scratch/second.out" || say_fail "the second run did not say how to join the demo"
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
echo "ok: the env file's display is the demo's; a second run left the running demo alone"
