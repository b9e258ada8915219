#!/usr/bin/env bash
# No program of an install starts a session bus of its own, under an X
# display, where the bus library would start one (autolaunch) for a program
# that has no bus address, and where that bus would outlive every program:
#   setup         `vor setup`'s registration runs, without a bus
#   refused       the upgrade tool without a bus, refused at once (the user
#                 is outside its group)
#   client        a client without a bus creating a class that is served on
#                 demand: refused with a clear error, no server started
#   on demand     on a bus of its own (dbus-run-session), a client whose class
#                 starts the file transfer server on demand, and the upgrade
#                 tool's automatic run, closed from its window
# After each, once its programs have ended, nothing runs whose environment
# names the install's machine hive (a bus daemon or its launcher above all).
# Usage: stray_bus_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}

# The checks run under a display of their own.
if [ "${3:-}" != --inner ]; then
  command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (./vor deps installs it)"; exit 1; }
  exec "$src/testing/x_server.sh" "$0" "$src" "$build" --inner
fi
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display under its X server"; exit 1; }

unset DBUS_SESSION_BUS_ADDRESS
install=$scratch/install
registry=$install/registry
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
# Reading processes' status (processes_with), shared with the X server start.
. "$src/testing/x_server.sh"

# The processes that run with the install's hive in their environment.
processes_of_install() { processes_with "VOR_REGISTRY=$registry"; }

# After STEP: up to 60 s for its programs (and servers with an idle rule,
# which end a few seconds after their last client) to end; what is left
# fails the step and is ended, so that the next step finds no bus to join.
nothing_left_after() {
  local step=$1 left deadline=$((SECONDS + 60))
  while :; do
    left=$(processes_of_install)
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  say_fail "$step: still running after its programs ended:$(describe $left)"
  kill -KILL $left 2>/dev/null || true
}

on_install() { env VOR_REGISTRY="$registry" "$@"; }

# ---- setup ----------------------------------------------------------------------
status=0
VOR_BUILD_DIR=$build "$src/vor" setup "$install" >"$scratch/setup.out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "FAIL: vor setup ended with $status"; cat "$scratch/setup.out"; exit 1
fi
nothing_left_after setup
bin=$install/Bin

# ---- refused --------------------------------------------------------------------
on_install "$bin/vorreg" set 'SOFTWARE\BRAKMOOR\Vor\Security' AdministratorGroup "vor-no-such-group-$$"
status=0
on_install "$bin/Harrox" /s /a >"$scratch/refused.out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "Current user is not a member of vor-no-such-group-$$ group" "$scratch/refused.out" ||
  { say_fail "refused: the upgrade tool was not refused (status $status)"; cat "$scratch/refused.out"; }
nothing_left_after refused

# ---- client ---------------------------------------------------------------------
status=0
on_install "$bin/ftctl" --timeout 20 999 >"$scratch/client.out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "Hoxley.Application: no session bus: DBUS_SESSION_BUS_ADDRESS is not set" \
  "$scratch/client.out" ||
  { say_fail "client: no clear refusal without a bus (status $status)"; cat "$scratch/client.out"; }
nothing_left_after client

# ---- on demand ------------------------------------------------------------------
on_install "$bin/vorreg" set 'SOFTWARE\BRAKMOOR\Vor\Security' AdministratorGroup "$(id -gn)"
cat >"$scratch/on_demand.sh" <<'STEPS'
#!/usr/bin/env bash
# On the bus dbus-run-session made: the file transfer server, started on
# demand for a client, answers that it has no row for the emulation; then
# the upgrade tool's automatic run, closed from its window.
bin=$1
status=0
"$bin/ftctl" --timeout 20 999 || status=$?
[ "$status" = 1 ] || { echo "ftctl ended with $status"; exit 1; }
"$bin/Harrox" /s /a &
harrox=$!
windows=
for _ in $(seq 1 600); do
  windows=$(timeout 5 dbus-send --session --print-reply --dest="com.brakmoor.vor.proc.p$harrox" /windows \
              com.brakmoor.vor.Windows.List 2>/dev/null | grep -c 'string "Vor Database Update"' || true)
  [ "$windows" -gt 0 ] && break
  sleep 0.1
done
[ "$windows" -gt 0 ] || { echo "the upgrade tool showed no progress window"; kill "$harrox"; exit 1; }
for _ in $(seq 1 300); do
  for handle in $(timeout 5 dbus-send --session --print-reply --dest="com.brakmoor.vor.proc.p$harrox" /windows \
                    com.brakmoor.vor.Windows.List 2>/dev/null | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'); do
    timeout 5 dbus-send --session --dest="com.brakmoor.vor.proc.p$harrox" --type=method_call /windows \
      com.brakmoor.vor.Windows.Post "uint32:$handle" uint32:16 int64:0 int64:0 2>/dev/null || true
  done
  kill -0 "$harrox" 2>/dev/null || break
  sleep 0.2
done
status=0
wait "$harrox" || status=$?
[ "$status" = 0 ] || { echo "the upgrade tool ended with $status"; exit 1; }
STEPS
chmod +x "$scratch/on_demand.sh"
status=0
on_install dbus-run-session -- "$scratch/on_demand.sh" "$bin" >"$scratch/on_demand.out" 2>&1 || status=$?
[ "$status" = 0 ] || { say_fail "on demand: the run failed (status $status)"; cat "$scratch/on_demand.out"; }
nothing_left_after "on demand"

[ "$fail" = 0 ] || exit 1
echo "ok: no program of the install started a bus of its own"
