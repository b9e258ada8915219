#!/usr/bin/env bash
# How `./vor run` starts when something stands in its way.
#   killed  A run KILLed while its demo is up (the executive, its node, its
#           own bus, its message log server and its X server running) runs
#           no clean-up. The next run says on one line that a killed run
#           left them, ends every one of them before it starts anything,
#           and comes up itself: its node serves and its executive owns its
#           name on the run's bus. Once it ends on TERM nothing of either
#           run is left. Nothing a run started holds the build folder's
#           lock.
#   node    Another node (another demo's) serves on the demo node's
#           address: the run says that its node could not serve there, ends
#           with a status that is not 0 without starting its executive,
#           leaves nothing of its demo running, and leaves the other node
#           alone. The same folder then run on an address of its own moves
#           its demo node and its rows there, saying so, and its node
#           serves there.
#   state   A run.state that names processes of the user which the killed
#           run did not start (a session bus, an X server and a node of the
#           demo's own program, started by the test: their pids with other
#           start times; the right start times under another boot; the
#           older file without a boot): the next run signals none of them,
#           says a file of another boot on one line, and comes up. A
#           run.state that is a folder or a named pipe: one line, status 1,
#           no hang, nothing of the run left running.
#   build   A process that holds run.lock and is no run (as a program a
#           killed run left would be) is named by the run it keeps out.
#   usage   `./vor run` with any word after it and `./vor setup` without
#           one folder: the usage on standard error, status 2, and nothing
#           made or started.
# Usage: run_kill_test.sh SOURCE_DIR BUILD_DIR killed|node|state|build|usage (inside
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
  # The run ends by itself once its node has said why it cannot serve; a
  # run that goes on to start its executive (it did not wait for its node)
  # is seen at once, and a run that does neither is given up on while the
  # test still has time to end it and what it started.
  start_demo_run
  run_settled() { ended "$run" || grep -qF "the demo runs unseen" "$scratch/run.out"; }
  wait_for --every 0.2 $((patience - SECONDS - 60)) "the run to end, its node unable to serve" run_settled || true
  status=
  if ! ended "$run"; then
    grep -qF "the demo runs unseen" "$scratch/run.out" &&
      say_fail "the run went on to start its executive without waiting for its node to serve" ||
      say_fail "the run neither ended nor started its executive: it never heard that its node could not serve"
    kill -TERM "$run" 2>/dev/null || true
    wait_for 30 "the run to end on TERM" ended "$run" || kill -KILL "$run" 2>/dev/null || true
  fi
  wait "$run" && status=0 || status=$?
  echo "--- the run said (status $status):"; cat "$scratch/run.out"
  [ "$status" != 0 ] || say_fail "the run whose node could not serve ended with status 0"
  grep -qF "the demo node could not serve on $node_address" "$scratch/run.out" ||
    say_fail "the run did not say that its node could not serve on $node_address"
  grep -q "Address already in use" "$scratch/run.out" || say_fail "the run's node did not say why it could not serve"
  run=
  left=$(started_by_runs)
  [ -z "$left" ] || { say_fail "the run left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  process_runs "$other" || say_fail "the run ended the other node"
  kill -TERM "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true

  # The same folder, as the refusal says, on an address of its own: its
  # demo node and every row that named the old address move there.
  new_address=$node_address
  while [ "$new_address" = "$node_address" ]; do new_address=$(address); done
  stored() { local IFS=.; set -- $1; printf '%03d.%03d.%03d.%03d' "$1" "$2" "$3" "$4"; }
  status=0
  "${run_env[@]}" VOR_DEMO_NODE_ADDRESS="$new_address" VOR_RUN_NO_WINDOW=1 "$src/vor" run \
    >"$scratch/moved.out" 2>&1 </dev/null || status=$?
  echo "--- the run on $new_address said (status $status):"; cat "$scratch/moved.out"
  [ "$status" = 0 ] || say_fail "the run on its own address $new_address ended with $status"
  grep -qF "node DEMO-NEM moved from $node_address to $new_address" "$scratch/moved.out" ||
    say_fail "the run on $new_address did not say that the demo node moved there from $node_address"
  query() { sqlite3 -readonly "$demo/Bin/$1" "$2" 2>&1; }
  nodes=$(query VorNemidAddrs.mdb "SELECT NemidDescription || ' ' || Nem_IP_Address FROM NemData")
  [ "$nodes" = "DEMO-NEM $(stored "$new_address")" ] || say_fail "the folder's nodes after the move: $nodes"
  rows=$(query MalvorDB.mdb "SELECT DISTINCT Kestra_Nem_IP_Address || ' ' || substr(ConfiguredWindowTitle, -18)
                             FROM ConfigurationData")
  [ "$rows" = "$(stored "$new_address") IP:$(stored "$new_address")" ] ||
    say_fail "the folder's emulations after the move name: $rows"
  left=$(started_by_runs)
  [ -z "$left" ] || { say_fail "the run on $new_address left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  [ "$fail" = 0 ] || exit 1
  echo "ok: a node that could not serve was said, the run ended in failure leaving nothing, and a run on another address moved the folder's node and rows there"
  exit 0
fi

# A run of the demo folder without a window, as the next run after a killed
# one: its status in `status`, what it said in $scratch/next.out. A run that
# does not end within what the test can spare hangs, and is said so.
next_run() {
  status=0
  timeout $(((patience - SECONDS) / 3)) "${run_env[@]}" VOR_RUN_NO_WINDOW=1 "$src/vor" run \
    >"$scratch/next.out" 2>&1 </dev/null || status=$?
  [ "$status" != 124 ] || say_fail "the run $1 hung (ended by the test's time-out)"
}

if [ "$mode" = state ]; then
  # ---- state: run.state naming what the killed run did not start ---------
  make_demo_install
  bin=$(cd "$demo/Bin" && pwd -P)
  # The user's own processes: a session bus, an X server and a node of the
  # demo's own program on that bus, none of them started by a run.
  own=()
  end_own() { [ ${#own[@]} -eq 0 ] || kill -KILL "${own[@]}" 2>/dev/null || true; }
  trap end_own EXIT
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  own_address=$(echo "$out" | sed -n 1p)
  own_bus=$(echo "$out" | sed -n 2p)
  own+=("$own_bus")
  own_names=(bus)
  start_x_server "$scratch/own.display" "$scratch/own.xvfb" || { echo "FAIL: no X server of the test's own: $X_SERVER_FAILED"; exit 1; }
  own_x=$X_SERVER_PID
  own+=("$own_x")
  own_names+=("X server")
  DBUS_SESSION_BUS_ADDRESS=$own_address "$demo/Bin/nemsim" --address "$(address)" --ready-fd 3 \
    "$src/testing/nemsim/demo-node.txt" 3>"$scratch/own.ready" >"$scratch/own.out" 2>&1 </dev/null &
  own_node=$!
  own+=("$own_node")
  own_names+=(node)
  own_serves() { [ -s "$scratch/own.ready" ]; }
  wait_for --while "$own_node" "$patience" "the test's own node to serve" own_serves ||
    { echo "FAIL: the test's own node never served: $(cat "$scratch/own.out")"; exit 1; }
  boot_id boot
  # "KEY=PID START PROGRAM" for each, START moved by TICKS.
  records() {
    local ticks=$1 pid start key program
    for pid in bus:"$own_bus":"$(readlink /proc/$own_bus/exe)" x:"$own_x":"$(readlink /proc/$own_x/exe)" \
               node:"$own_node":"$bin/nemsim"; do
      IFS=: read -r key pid program <<<"$pid"
      process_start start "$pid"
      echo "$key=$pid $((start + ticks)) $program"
    done
  }
  # Each case: its name, and the file's lines.
  taken_since="boot=$boot
bin=$bin
bus_address=$own_address
$(records 1)"
  another_boot="boot=00000000-0000-0000-0000-000000000000
bin=$bin
bus_address=$own_address
$(records 0)"
  older="bin=$bin
bus_address=$own_address
bus=$own_bus
bus_exe=$(readlink /proc/$own_bus/exe)
node=$own_node
node_exe=$bin/nemsim
x=$own_x
x_exe=$(readlink /proc/$own_x/exe)"
  for case in taken_since another_boot older; do
    printf '%s\n' "${!case}" >"$demo/run.state"
    next_run "after a run.state of the case $case"
    echo "--- the run after $case said (status $status):"; cat "$scratch/next.out"
    [ "$status" = 0 ] || say_fail "$case: the next run ended with $status"
    grep -qF "the demo node serves" "$scratch/next.out" || say_fail "$case: the next run did not come up"
    grep -q "was killed left" "$scratch/next.out" && say_fail "$case: the next run took the test's processes for the killed run's"
    if [ "$case" = taken_since ]; then
      grep -q "another boot" "$scratch/next.out" && say_fail "$case: the next run took the file for another boot's"
    else
      [ "$(grep -c "was written in another boot" "$scratch/next.out")" = 1 ] ||
        say_fail "$case: the next run did not say on one line that the file is another boot's"
    fi
    for i in "${!own[@]}"; do
      process_runs "${own[i]}" || say_fail "$case: the next run ended the test's own ${own_names[i]} (pid ${own[i]})"
    done
    [ -e "$demo/run.state" ] && say_fail "$case: the next run left $demo/run.state"
    left=$(started_by_runs)
    [ -z "$left" ] || { say_fail "$case: the next run left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  done

  # A run.state that is no file: said on one line, and nothing started.
  for kind in folder pipe; do
    rm -rf "$demo/run.state"
    if [ "$kind" = folder ]; then mkdir "$demo/run.state"; else mkfifo "$demo/run.state"; fi
    next_run "with run.state a $kind"
    echo "--- the run with run.state a $kind said (status $status):"; cat "$scratch/next.out"
    [ "$status" = 1 ] || say_fail "with run.state a $kind the run ended with $status, not 1"
    [ "$(wc -l <"$scratch/next.out")" = 1 ] && grep -q "run.state, where a run writes what it starts, is a" "$scratch/next.out" ||
      say_fail "with run.state a $kind the run did not say so on one line"
    left=$(started_by_runs)
    [ -z "$left" ] || { say_fail "with run.state a $kind the run left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  done
  rm -rf "$demo/run.state"
  [ "$fail" = 0 ] || exit 1
  echo "ok: a run.state naming processes the killed run did not start signalled none of them, and one that is no file was said"
  exit 0
fi

if [ "$mode" = build ]; then
  # ---- build: run.lock held by a process that is no run -------------------
  make_demo_install
  # What holds the lock when no run does is named by the run it keeps out.
  (exec 9>>"$demo/run.lock" && flock 9 && exec sleep 600) </dev/null >/dev/null 2>&1 &
  holder=$!
  held() { ! flock -n "$demo/run.lock" true; }
  wait_for --while "$holder" "$patience" "the test's process to hold run.lock" held || { echo "FAIL: it never did"; exit 1; }
  next_run "with run.lock held by another process"
  echo "--- the run with run.lock held said (status $status):"; cat "$scratch/next.out"
  [ "$status" = 1 ] || say_fail "the run with run.lock held by no run ended with $status, not 1"
  grep -qE "is held by .*\b$holder\(" "$scratch/next.out" || say_fail "the refused run did not name the lock's holder (pid $holder)"
  kill -KILL "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  left=$(started_by_runs)
  [ -z "$left" ] || { say_fail "the runs left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  [ "$fail" = 0 ] || exit 1
  echo "ok: a holder of run.lock that is no run was named"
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
# None of them holds the build folder's lock, which its setup took while it
# took the programs from the build (a build would wait for them).
for pid in $before; do
  for fd in /proc/"$pid"/fd/*; do
    [ "$fd" -ef "$build/vor-build.lock" ] && say_fail "$(describe $pid) holds $build/vor-build.lock"
  done
done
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
