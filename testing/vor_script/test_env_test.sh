#!/usr/bin/env bash
# Nothing of a test outlives testing/vor-test-env, whichever way it ends: a
# test (with or without its own bus; with one it starts a client of that
# bus) that starts a process of its own, an orphan and a process detached
# in a session of its own (as a server started on demand is), and then
#   ends            (exit 0: the script exits 0)
#   fails           (exit 3: the script exits 3)
#   TERM            to the script alone (exit 143; the test ignores TERM,
#                   so what is left goes by KILL)
#   KILL            to the script alone
#   tree            as ctest ends a test at its time-out: the script and
#                   every process descended from it, found through /proc,
#                   stopped and killed (with and without a bus)
# leaves no process whose environment names its scratch folder, and the
# folder removed, once its watchdog has acted (given 90 s, beyond the 60 s
# the watchdog gives itself, for a busy machine). Meanwhile a second run beside it keeps running
# until it is ended itself, and while a test runs its watchdog sits in a
# session of its own outside the script's tree, counted as none of the
# test's processes, and holds nothing of the caller's output.
# Usage: test_env_test.sh TEST_ENV (inside testing/vor-test-env).
set -u
env_script=$1
outer=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
scratch=$outer
. "$(dirname "$0")/demo_run_lib.sh"

# The processes that run with the scratch folder SCRATCH in their environment.
processes_of() { processes_with "VOR_TEST_SCRATCH=$1"; }

# The test each run runs: it writes its scratch folder's name to $1, starts
# a client of its bus (when it has one), a child of its own, an orphan and a
# detached process, says so in $1.up,
# then sleeps, or ends with code $2 (a number), ignoring TERM with "deaf".
cat >"$outer/test.sh" <<'TEST'
#!/usr/bin/env bash
[ "$2" = deaf ] && trap '' TERM
echo "$VOR_TEST_SCRATCH" >"$1"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && dbus-monitor --session >/dev/null 2>&1 &
sleep 300 &
(sleep 300 &)
setsid -f sleep 300 </dev/null >/dev/null 2>&1
: >"$1.up"
case $2 in
  [0-9]*) exit "$2" ;;
  *) wait ;;
esac
TEST
chmod +x "$outer/test.sh"

# Starts a run named NAME (with its test's second argument WHAT; BUS "bus"
# gives it a bus of its own) in RUN (the script's pid), and waits for its
# test to be up, its scratch folder in SCRATCH.
start_run() {
  local name=$1 what=$2 bus=()
  [ "${3:-bus}" = bus ] && bus=(--bus)
  rm -f "$outer/$name" "$outer/$name.up"
  "$env_script" "${bus[@]}" -- "$outer/test.sh" "$outer/$name" "$what" >"$outer/$name.out" 2>&1 &
  RUN=$!
  SCRATCH=
  wait_for "$patience" "the test of the run $name to be up" test -e "$outer/$name.up"
  SCRATCH=$(cat "$outer/$name" 2>/dev/null)
  [ -n "$SCRATCH" ] || say_fail "$name: the test never came up: $(cat "$outer/$name.out")"
}

# The children of process PID, from /proc.
children_of() {
  local file
  for file in $(grep -lE "^PPid:[[:space:]]+$1\$" /proc/[0-9]*/status 2>/dev/null); do
    file=${file#/proc/}
    echo "${file%/status}"
  done
  return 0
}
# Ends process PID and everything descended from it as ctest does at a
# time-out: the process stopped (so that it starts nothing more), then its
# children the same way, then the process killed.
kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null
  for child in $(children_of "$1"); do kill_tree "$child"; done
  kill -KILL "$1" 2>/dev/null
}
# Whether process PID descends from process ANCESTOR.
descends_from() {
  local pid=$1 parent
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    [ "$pid" = "$2" ] && return 0
    status_field parent "$pid" PPid
    [ -n "$parent" ] || return 1
    pid=$parent
  done
  return 1
}

# Whether every process of the scratch folder SCRATCH has gone, and the
# folder with them, within 90 s.
all_gone() {
  local name=$1 scratch=$2 left=
  nothing_of() { left=$(processes_of "$scratch"); [ -z "$left" ] && [ ! -e "$scratch" ]; }
  wait_for 90 "$name: its processes and its folder to go" nothing_of && return 0
  say_fail "$name: 90 s after the run ended, still there:$(describe $left)$([ -e "$scratch" ] && echo " and its folder")"
  [ -n "$left" ] && { kill -KILL $left 2>/dev/null || true; }
  return 0
}

# A run beside the others, ended last.
start_run beside sleep
beside=$RUN
beside_scratch=$SCRATCH

# Its watchdog: in a session of its own, not among the test's processes,
# standard output and error /dev/null.
watchdog=
for file in $(grep -lzF -- "$beside_scratch" /proc/[0-9]*/cmdline 2>/dev/null); do
  pid=${file#/proc/}
  pid=${pid%/cmdline}
  grep -qzx -- --watchdog "$file" 2>/dev/null && watchdog=$pid
done
if [ -z "$watchdog" ]; then
  say_fail "no watchdog runs for the run beside"
else
  processes_of "$beside_scratch" | grep -qx "$watchdog" && say_fail "the watchdog counts among the test's processes"
  [ "$(ps -o sid= -p "$watchdog" | tr -d ' ')" = "$watchdog" ] || say_fail "the watchdog has no session of its own"
  descends_from "$watchdog" "$beside" && say_fail "the watchdog descends from the script, so a kill of its tree ends it"
  for fd in 1 2; do
    [ "$(readlink "/proc/$watchdog/fd/$fd")" = /dev/null ] || say_fail "the watchdog's fd $fd is $(readlink "/proc/$watchdog/fd/$fd")"
  done
  for fd in /proc/"$watchdog"/fd/*; do
    [ "$fd" -ef "$outer/beside.out" ] && say_fail "the watchdog holds the output of the run's caller"
  done
fi

for case in ends:0:0:bus fails:3:3:bus TERM:deaf:143:bus KILL:sleep:137:bus tree:sleep:137:bus tree-no-bus:sleep:137:none; do
  IFS=: read -r name what code bus <<<"$case"
  start_run "$name" "$what" "$bus"
  [ -n "$SCRATCH" ] || continue
  case $name in
    TERM | KILL)
      [ -n "$(processes_of "$SCRATCH")" ] || say_fail "$name: no process carries the scratch folder"
      kill -"$name" "$RUN"
      ;;
    tree*)
      [ -n "$(processes_of "$SCRATCH")" ] || say_fail "$name: no process carries the scratch folder"
      kill_tree "$RUN"
      ;;
  esac
  wait "$RUN" 2>/dev/null
  status=$?
  [ "$status" = "$code" ] || say_fail "$name: the script ended with $status, not $code"
  all_gone "$name" "$SCRATCH"
  [ -z "$(processes_of "$beside_scratch")" ] && say_fail "$name: the run beside was ended with it"
done

kill -TERM "$beside"
wait "$beside"
all_gone beside "$beside_scratch"

[ "$fail" = 0 ] || exit 1
echo "ok: nothing of a test outlives testing/vor-test-env"
