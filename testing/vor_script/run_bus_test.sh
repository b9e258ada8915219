#!/usr/bin/env bash
# `./vor run` ends the session bus it started itself and no other: a second
# bus that another program starts while the demo is being set up (here from
# beside the script's own dbus-daemon, so that it comes up at that moment
# every time) is still there after the run's setup and exit.
# Usage: run_bus_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -euo pipefail
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
real=$(command -v dbus-daemon)
shim=$scratch/shim
mkdir -p "$shim"
# The bystander's pid and address land in a file of its own; the script's
# bus answers on standard output as the real daemon does.
cat >"$shim/dbus-daemon" <<SHIM
#!/usr/bin/env bash
if [ ! -f "$scratch/bystander" ]; then
  "$real" --session --fork --print-pid=1 --print-address=1 >"$scratch/bystander"
fi
exec "$real" "\$@"
SHIM
chmod +x "$shim/dbus-daemon"

unset DBUS_SESSION_BUS_ADDRESS DISPLAY
status=0
# The demo node on a loopback address of this run's own, so that it takes
# no address another test serves on.
node=127.$((RANDOM % 200 + 50)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
PATH="$shim:$PATH" VOR_BUILD_DIR="$build" VOR_DEMO_DIR="$scratch/demo" VOR_RUN_PREBUILT=1 VOR_RUN_NO_WINDOW=1 \
  VOR_DEMO_NODE_ADDRESS=$node "$src/vor" run >"$scratch/run.out" 2>&1 || status=$?

fail=0
# dbus-daemon prints its address, then its pid.
bystander=$(sed -n 2p "$scratch/bystander" 2>/dev/null || true)
[ -n "$bystander" ] && trap 'kill "$bystander" 2>/dev/null || true' EXIT
own=$(sed -n "s/^export DBUS_SESSION_BUS_ADDRESS=//p" "$scratch/demo/env" 2>/dev/null || true)
if [ "$status" != 0 ]; then
  echo "FAIL: ./vor run exited with $status"; fail=1
fi
if [ -z "$bystander" ]; then
  echo "FAIL: the second bus was never started"; fail=1
elif ! DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$scratch/bystander") timeout 5 dbus-send --session \
       --dest=org.freedesktop.DBus --type=method_call --print-reply / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  # Asked on its address: a bus that was ended may linger as a process
  # nobody has reaped yet.
  echo "FAIL: the second session bus (pid $bystander) was ended by ./vor run"; fail=1
fi
# The script's own bus is gone with the run: nobody answers on its address.
if [ -z "$own" ]; then
  echo "FAIL: the demo's bus address was not written to $scratch/demo/env"; fail=1
else
  own=$(eval echo "$own")
  # A bus that is ending may answer for a moment: asked until it no longer
  # does, for up to 60 s.
  until_s=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until_s" ]; do
    DBUS_SESSION_BUS_ADDRESS=$own timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
      --print-reply / org.freedesktop.DBus.GetId >/dev/null 2>&1 || break
    sleep 0.2
  done
  if DBUS_SESSION_BUS_ADDRESS=$own timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
       --print-reply / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    echo "FAIL: the bus ./vor run started itself still answers after the run"; fail=1
  fi
fi
if [ "$fail" != 0 ]; then
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: the second bus survives, the script's own bus ended"
