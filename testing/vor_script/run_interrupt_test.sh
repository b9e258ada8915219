#!/usr/bin/env bash
# Ctrl-C in the terminal of `./vor run` ends the demo through its tear-down
# alone: the terminal's INT goes to its whole foreground process group, and
# none of the demo's programs may be in it. The run is started on a terminal
# of its own (a pseudo-terminal, whose line discipline turns the ^C typed
# into it into INT for the foreground group), with its own bus, the
# executive under the stand-in for xvfb-run, and a Lyr1 and a Lyr2 station
# that the executive starts itself (their rows set to start with it), the
# Lyr1 station echoing to a file. Right after both stations have linked,
# while the Lyr1 station's first lines still wait for its next echo batch,
# ^C is typed. Then: the run ends; each station logged its "Shut Down" (it
# closed, it was not killed); the Lyr1 station's echo file holds its first
# lines; and nothing of the demo runs any more.
# Usage: run_interrupt_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
demo=$scratch/demo
registry=$demo/registry
address() { echo "127.$((RANDOM % 200 + 50)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"; }

processes_of_demo() {
  local file pid key value state
  for file in $(grep -lxzF "VOR_REGISTRY=$registry" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    state=
    while read -r key value; do
      if [ "$key" = State: ]; then state=${value%% *}; break; fi
    done 2>/dev/null <"/proc/$pid/status"
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
  return 0
}
describe() { local p; for p in "$@"; do echo -n " $p($(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-80))"; done; }
# The records of the demo's message log that hold TEXT.
ring_lines() { tr -s '\0' '\n' <"$demo/Bin/FTDirectiveLog.dat" 2>/dev/null | grep -aF -- "$1" | grep -a '[^ ]' || true; }

shim=$scratch/shim
mkdir -p "$shim"
# xvfb-run's stand-in runs the program as it is (the tests draw offscreen).
cat >"$shim/xvfb-run" <<'SHIM'
#!/usr/bin/env bash
while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do shift; done
exec "$@"
SHIM
chmod +x "$shim/xvfb-run"
run_env=(env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY PATH="$shim:$PATH"
         VOR_BUILD_DIR="$build" VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1)

# The demo install and its list, made by a first run without a window; then
# the two stations start with the executive, the Lyr1 station echoing to a
# file.
"${run_env[@]}" VOR_RUN_NO_WINDOW=1 VOR_DEMO_NODE_ADDRESS="$(address)" "$src/vor" run >"$scratch/setup.out" 2>&1 ||
  { echo "FAIL: the demo install was not made"; cat "$scratch/setup.out"; exit 1; }
sqlite3 "$demo/Bin/MalvorDB.mdb" \
  "UPDATE ConfigurationData SET Auto_Start = 'YES' WHERE Device_Title IN ('Lyr1 Station 1', 'Lyr2 Station 1');
   UPDATE ConfigurationData SET File_Capture = 'ON' WHERE Device_Title = 'Lyr1 Station 1';"
[ "$(sqlite3 -readonly "$demo/Bin/MalvorDB.mdb" "SELECT COUNT(*) FROM ConfigurationData WHERE Auto_Start = 'YES'")" = 2 ] ||
  { echo "FAIL: the demo's list has no rows 'Lyr1 Station 1' and 'Lyr2 Station 1'"; exit 1; }

# The run on a terminal of its own: the output goes to run.out, ^C is typed
# once the file "interrupt" appears, and the run's exit status goes to
# run.status.
"${run_env[@]}" VOR_DEMO_NODE_ADDRESS="$(address)" VOR_RUN_TEARDOWN_LOG="$scratch/teardown.log" \
  python3 - "$src/vor" "$scratch" <<'PY' &
import os, pty, select, sys, time
program, scratch = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program, "run"])
out = open(os.path.join(scratch, "run.out"), "wb")
trigger = os.path.join(scratch, "interrupt")
typed = False
while True:
    if not typed and os.path.exists(trigger):
        os.write(fd, b"\x03")
        typed = True
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            break
        out.write(data)
        out.flush()
_, status = os.waitpid(pid, 0)
with open(os.path.join(scratch, "run.status"), "w") as f:
    f.write(str(os.waitstatus_to_exitcode(status)))
PY
terminal=$!

give_up() {
  echo "FAIL: $*"; cat "$scratch/run.out" 2>/dev/null
  : >"$scratch/interrupt"
  wait "$terminal" 2>/dev/null || true
  local left
  left=$(processes_of_demo)
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  exit 1
}

# Both stations linked to the node, as the executive started them.
deadline=$((SECONDS + 150))
while :; do
  [ "$(ring_lines " Connected to Nem" | wc -l)" -ge 2 ] && break
  [ -e "$scratch/run.status" ] && give_up "the run ended by itself"
  [ "$SECONDS" -lt "$deadline" ] || give_up "the two stations did not link up (the message log: $(ring_lines "" | tail -5))"
  sleep 0.1
done
before=$(processes_of_demo)
before_text=$(describe $before)
shut_before=$(ring_lines " Shut Down" | wc -l)
: >"$scratch/interrupt"

deadline=$((SECONDS + 60))
while [ ! -e "$scratch/run.status" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
[ -e "$scratch/run.status" ] || say_fail "./vor run still runs 60 s after ^C"
wait "$terminal" 2>/dev/null || true
deadline=$((SECONDS + 30))
while [ -n "$(processes_of_demo)" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
left=$(processes_of_demo)
if [ -n "$left" ]; then
  say_fail "after ^C the demo still runs:$(describe $left)"
  kill -KILL $left 2>/dev/null || true
fi

# Each station closed: its "Shut Down" line, under its own title.
for title in "Lyr1 Station 1" "Lyr2 Station 1"; do
  ring_lines " Shut Down" | tail -n +$((shut_before + 1)) | grep -qF "$title" ||
    say_fail "the station '$title' logged no \"Shut Down\" after ^C"
done
# The Lyr1 station's first lines, held for its next echo batch at ^C.
echo_file=$(ls "$demo"/EchoPrint/*Ly1_50100* 2>/dev/null | head -1 || true)
if [ -z "$echo_file" ]; then
  say_fail "the Lyr1 station wrote no echo file"
elif ! grep -q "SYSTEM READY" "$echo_file"; then
  say_fail "the Lyr1 station's echo file lacks its first lines: $(cat "$echo_file")"
fi

if [ "$fail" != 0 ]; then
  echo "--- ran before ^C:$before_text"
  echo "--- the message log:"; ring_lines "" | tail -20
  echo "--- the tear-down's steps:"; cat "$scratch/teardown.log" 2>/dev/null || true
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: ^C in the run's terminal closed both stations (Shut Down logged, the echo line written) and left nothing of the demo"
