#!/usr/bin/env bash
# No program of the suite starts a session bus, whatever part of the toolkit
# asks for one. Each program is started with no bus address and no bus in
# its runtime folder, under an X server: there the toolkit's accessibility
# bridge opens the toolkit's own session connection at the first widget
# update, and the bus library starts a bus (X11 autolaunch) for a connection
# that names none.
#   windows  every window program at once (testing/vor_script/
#            window_programs.sh), each on a row of the demo's list where it
#            takes one: once each shows a window it is ended (TERM, then
#            KILL); none may have started a process of its own
#   servers  every server, and every window program that serves classes, as
#            the bus starts it for a client ("-Embedding"): each ends by
#            itself, in failure (status not 0), saying that it has no bus
# Afterwards nothing runs whose environment names the install's machine hive
# (a bus daemon or its launcher above all).
# Usage: no_bus_test.sh SOURCE_DIR BUILD_DIR windows|servers (inside
# testing/vor-test-env).
set -eu
src=$1
build=$2
mode=$3
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}

# The checks run under a display of their own.
if [ "${4:-}" != --inner ]; then
  command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (./vor deps installs it)"; exit 1; }
  exec "$src/testing/x_server.sh" "$0" "$src" "$build" "$mode" --inner
fi
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display under its X server"; exit 1; }

unset DBUS_SESSION_BUS_ADDRESS
if [ -e "${XDG_RUNTIME_DIR:?}/bus" ]; then echo "FAIL: the runtime folder holds a bus"; exit 1; fi
install=$scratch/install
registry=$install/registry
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
# Reading processes' status (processes_with), shared with the X server start.
. "$src/testing/x_server.sh"
# The window programs, and the bound of the waits (time_left).
. "$src/testing/vor_script/window_programs.sh"
check_window_programs "$build"

# The processes that run with the install's hive in their environment.
processes_of_install() { processes_with "VOR_REGISTRY=$registry"; }
# The children of a process.
children_of() {
  grep -lE "^PPid:[[:space:]]+$1\$" /proc/[0-9]*/status 2>/dev/null | cut -d/ -f3 || true
}

# Up to 60 s (and no longer than the test's time-out leaves) for what is
# left to end (a program's own children); what still runs then fails the
# test and is ended.
nothing_left() {
  local left limit
  limit=$(time_left)
  local deadline=$((SECONDS + (limit < 60 ? limit : 60)))
  while :; do
    left=$(processes_of_install)
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  say_fail "still running after the programs ended:$(describe $left)"
  kill -KILL $left 2>/dev/null || true
}

# A program of the install, off the bus, on the real display.
off_the_bus() { env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM VOR_REGISTRY="$registry" "$@"; }

status=0
VOR_BUILD_DIR=$build "$src/vor" setup "$install" >"$scratch/setup.out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "FAIL: vor setup ended with $status"; cat "$scratch/setup.out"; exit 1
fi
bin=$install/Bin
nothing_left

if [ "$mode" = servers ]; then
  # The servers, and the window programs that serve classes, as the bus
  # starts them for a client.
  # Each is waited for until it ends, for what is left of the test's
  # time-out (KILL 5 s after its TERM): one that never ends by itself is
  # said.
  servers="Mossel Stennet Brellan $(while IFS='|' read -r program _ _ serves; do
                                      [ "$serves" != serves ] || echo "$program"
                                    done <<<"$window_programs")"
  for server in $servers; do
    echo "$server -Embedding off the bus, until it ends"
    status=0
    bound=$(($(time_left) - 5))
    (cd "$bin" && off_the_bus timeout -k 5 "$bound" "$bin/$server" -Embedding) >"$scratch/$server.out" 2>&1 </dev/null ||
      status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
      say_fail "$server -Embedding off the bus still ran $bound s after its start (ended by the test)"
    elif [ "$status" = 0 ]; then
      say_fail "$server -Embedding off the bus ended with status 0"
    fi
    grep -qF "$server: cannot serve its classes: no session bus: DBUS_SESSION_BUS_ADDRESS is not set" \
      "$scratch/$server.out" || { say_fail "$server did not say why it cannot serve:"; cat "$scratch/$server.out"; }
    nothing_left
  done
  [ "$fail" = 0 ] || exit 1
  echo "ok: every server off the bus said why and ended in failure, leaving nothing behind"
  exit 0
fi

# ---- window programs ------------------------------------------------------------
# The demo's list, on a node address nothing serves; the user may
# configure; the executive opens in a normal window.
"$bin/vordb" demo "$install" 127.0.0.1 >/dev/null
on_install() { env VOR_REGISTRY="$registry" "$@"; }
on_install "$bin/vorreg" set 'SOFTWARE\BRAKMOOR\Vor\Security' AdministratorGroup "$(id -gn)"
startup='Software\Vor\Program Settings\Ostran\StartUpPos'
on_install "$bin/vorreg" --user mkkey "$startup"
on_install "$bin/vorreg" --user set "$startup" State 1
row() {
  sqlite3 -readonly "$bin/MalvorDB.mdb" \
    "SELECT EmulatorID || ':' || Device_Type FROM ConfigurationData WHERE Device_Title = '$1'"
}

# Each window program on the demo row of the table (none: no argument), but
# those that show a window only for a client.
programs=()
pids=()
while IFS='|' read -r program _ title _; do
  [ -z "$program" ] || [ "$title" = - ] && continue
  args=()
  [ -n "$title" ] && args=("$(row "$title")")
  (cd "$bin" && exec env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM VOR_REGISTRY="$registry" \
     "$bin/$program" "${args[@]}") >"$scratch/$program.out" 2>&1 </dev/null &
  programs+=("$program")
  pids+=("$!")
done <<<"$window_programs"

# The windows of a process on the display, shown or not.
shown_by() {
  local id pid=$1
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid" || continue
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

# Each program until it shows a window (the bridge has started by then) or
# ends, for what is left of the test's time-out; every 15 s the test says
# which it still waits for.
waiting=("${!programs[@]}")
said=$SECONDS
until_s=$((SECONDS + $(time_left)))
while [ ${#waiting[@]} -gt 0 ]; do
  if [ "$SECONDS" -ge "$until_s" ]; then
    say_fail "after $SECONDS s no window yet of:$(for i in "${waiting[@]}"; do echo -n " ${programs[$i]}"; done)"
    break
  fi
  if [ $((SECONDS - said)) -ge 15 ]; then
    echo "after $SECONDS s still waiting for a window of:$(for i in "${waiting[@]}"; do echo -n " ${programs[$i]}"; done)"
    said=$SECONDS
  fi
  still=()
  for i in "${waiting[@]}"; do
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      say_fail "${programs[$i]} ended before it showed a window:"; cat "$scratch/${programs[$i]}.out"
    elif ! shown_by "${pids[$i]}"; then
      still+=("$i")
    fi
  done
  waiting=("${still[@]}")
  [ ${#waiting[@]} -gt 0 ] && sleep 0.2
done
[ ${#waiting[@]} -gt 0 ] || echo "every program showed its window after $SECONDS s"

# A program of the suite starts no process of its own here.
for i in "${!programs[@]}"; do
  children=$(children_of "${pids[$i]}")
  [ -z "$children" ] || say_fail "${programs[$i]} started:$(describe $children)"
done

kill -TERM "${pids[@]}" 2>/dev/null || true
deadline=$((SECONDS + 10))
for pid in "${pids[@]}"; do
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
done
kill -KILL "${pids[@]}" 2>/dev/null || true
wait "${pids[@]}" 2>/dev/null || true
nothing_left

[ "$fail" = 0 ] || exit 1
echo "ok: no window program started a bus of its own"
