#!/usr/bin/env bash
# How `./vor run` starts when something stands in its way.
#   killed  A run KILLed while its demo is up (the executive, its node, its
#           own bus, its message log server and its X server running) runs
#           no clean-up. The next run says on one line that a killed run
#           left them, ends every one of them before it starts anything,
#           and comes up itself: its node serves and its executive owns its
#           name on the run's bus. Once it ends on TERM nothing of either
#           run is left.
#   node    Another node (another demo's) serves on the demo node's
#           address: the run says that its node could not serve there, ends
#           with a status that is not 0 without starting its executive,
#           leaves nothing of its demo running, and leaves the other node
#           alone.
#   usage   `./vor run` with any word after it and `./vor setup` without
#           one folder: the usage on standard error, status 2, and nothing
#           made or started.
# Usage: run_kill_test.sh SOURCE_DIR BUILD_DIR killed|node|usage (inside
# testing/vor-test-env).
set -eu
src=$1
build=$2
mode=$3
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"

# Every process a run of this demo started (the run's own environment names
# the demo folder: its node, bus, X server, executive and what they
# started), but for the run itself.
started_by_runs() {
  local pid
  for pid in $(processes_with "VOR_DEMO_DIR=$demo"); do
    [ "$pid" = "${run:-}" ] || echo "$pid"
  done
}

if [ "$mode" = usage ]; then
  # Each case: the words after ./vor, as one field with '+' between them.
  for words in run+--help run+now run+-h+x setup setup+one+two; do
    status=0
    env -u DBUS_SESSION_BUS_ADDRESS VOR_BUILD_DIR="$build" VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1 \
      timeout 60 "$src/vor" ${words//+/ } >"$scratch/usage.out" 2>"$scratch/usage.err" </dev/null || status=$?
    [ "$status" = 2 ] || say_fail "./vor ${words//+/ } ended with $status, not 2"
    grep -q '^usage: \./vor COMMAND' "$scratch/usage.err" ||
      say_fail "./vor ${words//+/ } gave no usage on standard error: $(cat "$scratch/usage.err")"
    [ -s "$scratch/usage.out" ] && say_fail "./vor ${words//+/ } wrote to standard output: $(cat "$scratch/usage.out")"
    [ -e "$demo" ] && say_fail "./vor ${words//+/ } made the demo folder $demo"
    left=$(started_by_runs)
    [ -z "$left" ] || { say_fail "./vor ${words//+/ } started:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  done
  [ "$fail" = 0 ] || exit 1
  echo "ok: each usage error gave the usage and status 2 and started nothing"
  exit 0
fi

command -v xdpyinfo >/dev/null && command -v Xvfb >/dev/null ||
  { echo "FAIL: xdpyinfo or Xvfb is missing (./vor deps installs them)"; exit 1; }
node_address=
for setting in "${run_env[@]}"; do
  case $setting in VOR_DEMO_NODE_ADDRESS=*) node_address=${setting#*=} ;; esac
done

if [ "$mode" = node ]; then
  # ---- node: another node serves on the demo node's address --------------
  make_demo_install
  "$build/vor/Bin/nemsim" --address "$node_address" --ready-fd 3 "$src/testing/nemsim/demo-node.txt" \
    3>"$scratch/other.ready" >"$scratch/other.out" 2>&1 &
  other=$!
  other_serves() { [ -s "$scratch/other.ready" ]; }
  wait_for --while "$other" "$patience" "the other node to serve on $node_address" other_serves ||
    { echo "FAIL: the other node never served: $(cat "$scratch/other.out")"; kill -KILL "$other" 2>/dev/null; exit 1; }
  status=0
  timeout $((patience - 10)) "${run_env[@]}" "$src/vor" run >"$scratch/run.out" 2>&1 </dev/null || status=$?
  echo "--- the run said (status $status):"; cat "$scratch/run.out"
  if [ "$status" = 0 ] || [ "$status" -ge 124 ]; then
    say_fail "the run whose node could not serve ended with $status, not by itself in failure"
  fi
  grep -qF "the demo node could not serve on $node_address" "$scratch/run.out" ||
    say_fail "the run did not say that its node could not serve on $node_address"
  grep -q "Address already in use" "$scratch/run.out" || say_fail "the run's node did not say why it could not serve"
  grep -q "the demo runs unseen" "$scratch/run.out" && say_fail "the run went on to start its executive"
  run=
  left=$(started_by_runs)
  [ -z "$left" ] || { say_fail "the run left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  process_runs "$other" || say_fail "the run ended the other node"
  kill -TERM "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true
  [ "$fail" = 0 ] || exit 1
  echo "ok: a node that could not serve was said, and the run ended in failure leaving nothing"
  exit 0
fi

# ---- killed: a run KILLed, then run again ----------------------------------
make_demo_install
start_demo_run
first=$run
wait_for_executive $((SECONDS + patience)) || give_up "the first run's executive never came up"
first_bus=$bus
# What the first run started, once its executive is up.
before=$(started_by_runs)
echo "the first run (pid $first) started:$(describe $before)"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
mv "$scratch/run.out" "$scratch/first.out"
left=
for pid in $before; do process_runs "$pid" && left="$left $pid"; done
echo "left running by the KILL:$(describe $left)"
[ -n "$left" ] || say_fail "nothing of the killed run was left running (the test shows nothing)"

# The second run: the env file it reads its bus from is the second run's.
rm -f "$demo/env"
bus= runtime= executive=
start_demo_run
if ! wait_for_executive $((SECONDS + patience)); then
  echo "--- the first run said:"; cat "$scratch/first.out"
  give_up "the second run's executive never came up"
fi
echo "--- the second run said:"; cat "$scratch/run.out"
[ "$bus" != "$first_bus" ] || say_fail "the second run's bus is the first's ($bus)"
[ "$(grep -c "was killed left .* running; ending them before this run starts" "$scratch/run.out")" = 1 ] ||
  say_fail "the second run did not say on one line what the killed run left"
grep -qF "its node (pid " "$scratch/run.out" || say_fail "the second run did not name the killed run's node"
grep -qF "its executive (pid " "$scratch/run.out" || say_fail "the second run did not name the killed run's executive"
grep -q "could not serve" "$scratch/run.out" && say_fail "the second run's node could not serve"
still=
for pid in $left; do process_runs "$pid" && still="$still $pid"; done
[ -z "$still" ] || say_fail "the second run is up and the killed run's processes still run:$(describe $still)"
[ -e "$demo/run.state" ] || say_fail "the second run wrote down nothing of what it started"

kill -TERM "$run"
wait_for "$patience" "the second run to end on TERM" ended "$run" || give_up "the second run still runs $patience s after TERM"
wait "$run" 2>/dev/null || true
run=
runs_gone() { [ -z "$(started_by_runs)" ]; }
wait_for "$patience" "every process of both runs to end" runs_gone || true
left=$(started_by_runs)
[ -z "$left" ] || { say_fail "after the second run's end, still running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
[ -e "$demo/run.state" ] && say_fail "the second run's end left $demo/run.state"
if [ "$fail" != 0 ]; then
  echo "--- the first run said:"; cat "$scratch/first.out"
  exit 1
fi
echo "ok: a killed run's demo was ended by the next run, which came up and left nothing at its end"
