# What the tests of `./vor run` share; sourced by each once it has set
# `scratch` (its scratch folder).

# A failure is said and the test goes on; it ends with `fail` as its status.
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
# A command whose failure the script does not check ends the test (set -e):
# it is said, with its file, line and status, so that no test ends without
# a word. Inside a subshell (a command substitution above all, where a
# failure is often the answer) nothing is said: the command that used the
# subshell's result fails in the script and is said there. A script without
# set -e goes on after a failure, and nothing is said either.
said_unchecked_failure() {
  local status=$?
  [ "$BASH_SUBSHELL" = 0 ] && [[ $- == *e* ]] || return "$status"
  echo "FAIL: ${BASH_SOURCE[1]##*/} line ${BASH_LINENO[0]}: \`$BASH_COMMAND\` failed with status $status"
  return "$status"
}
set -E
trap said_unchecked_failure ERR

# How long a test waits for another process's work (its start, a record it
# logs, a bus name, its end): the test's own time-out, which its ctest entry
# passes in VOR_TEST_TIME_OUT (120 s when the script runs by hand). So on a
# machine however busy a wait never ends a test by its own verdict: only a
# hang runs out, and ctest's time-out ends it and names the test, while the
# wait has said every 30 s what it still waits for.
patience=${VOR_TEST_TIME_OUT:-120}
# Says, every 30 s of a long wait that began at START (in SECONDS), what it
# still waits for; NEXT_SAY holds when it says so next.
next_say=0
say_still_waiting() {
  local start=$1
  shift
  if [ "$SECONDS" -ge $((start + 30)) ] && [ "$SECONDS" -ge "$next_say" ]; then
    echo "still waiting for $* after $((SECONDS - start)) s"
    next_say=$((SECONDS + 30))
  fi
}
# Waits until COMMAND (the arguments after WHAT) succeeds, asking again
# every 0.1 s, for at most LIMIT s; with `--while PID` first, only while
# process PID runs; with `--every S`, asking every S s (0: at once again).
# Returns 0 once COMMAND succeeded; 1 when LIMIT ran out, saying what it
# waited for; 2, silently, when PID ended first.
wait_for() {
  local pid='' every=0.1 limit what until_s
  while :; do
    case $1 in
      --while) pid=$2; shift 2 ;;
      --every) every=$2; shift 2 ;;
      *) break ;;
    esac
  done
  limit=$1 what=$2
  shift 2
  local start=$SECONDS
  until_s=$((SECONDS + limit))
  while :; do
    "$@" && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 2; fi
    if [ "$SECONDS" -ge "$until_s" ]; then
      echo "waited $limit s for $what: it never came"
      return 1
    fi
    say_still_waiting "$start" "$what"
    [ "$every" = 0 ] || sleep "$every"
  done
}
# The demo install folder and its machine hive.
demo=$scratch/demo
registry=$demo/registry

# A loopback address of the demo node's own, so that runs side by side never
# meet.
address() { echo "127.$((RANDOM % 200 + 50)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"; }

# The processes that run with the demo's hive in their environment.
processes_of_demo() { processes_with "VOR_REGISTRY=$registry"; }

# The records of the demo's message log that hold TEXT.
ring_lines() { tr -s '\0' '\n' <"$demo/Bin/FTDirectiveLog.dat" 2>/dev/null | grep -aF -- "$1" | grep -a '[^ ]' || true; }

# The test's own X server, once start_xserver made it (through the X
# server start the tests and `./vor run` share).
. "$(dirname "${BASH_SOURCE[0]}")/../x_server.sh"
# Whether process PID has ended (or waits to be reaped).
ended() { ! process_runs "$1"; }
xserver=
display=
# The command that runs `./vor run` from SOURCE_DIR `src` with the build
# `build` prebuilt, without a display (the run starts an X server of its
# own; its programs draw offscreen unless QT_QPA_PLATFORM is added) and its
# node at an address of its own (the same for every run of the test).
run_env=(env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY
         VOR_BUILD_DIR="${build:-}" VOR_DEMO_DIR="$demo" VOR_RUN_PREBUILT=1 VOR_DEMO_NODE_ADDRESS="$(address)")
# Starts `./vor run` (pid `run`, its output in run.out).
start_demo_run() {
  "${run_env[@]}" "$src/vor" run >"$scratch/run.out" 2>&1 &
  run=$!
}
# Makes the demo install and its list by a first run without a window, and
# leaves the file the next run's bus is read from to that run.
make_demo_install() {
  "${run_env[@]}" VOR_RUN_NO_WINDOW=1 "$src/vor" run >"$scratch/setup.out" 2>&1 ||
    { echo "FAIL: the demo install was not made"; cat "$scratch/setup.out"; exit 1; }
  rm -f "$demo/env"
}
# Says why the test gives up, ends the run, what is left of the demo and the
# test's own X server, and fails.
give_up() {
  echo "FAIL: $*"; cat "$scratch/run.out"
  [ -n "$xserver" ] && kill -KILL "$xserver" 2>/dev/null
  kill -TERM "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  local left
  left=$(processes_of_demo)
  [ -n "$left" ] && { kill -KILL $left 2>/dev/null || true; }
  exit 1
}
# Waits (for `patience`) for the demo's processes to end, then fails
# (saying WHEN) on those still running and kills them.
demo_gone() { [ -z "$(processes_of_demo)" ]; }
expect_demo_gone() {
  local left
  wait_for "$patience" "the demo's processes to end $1" demo_gone || true
  left=$(processes_of_demo)
  if [ -n "$left" ]; then
    say_fail "$1 the demo still runs:$(describe $left)"
    kill -KILL $left 2>/dev/null || true
  fi
  return 0
}
# Whether the log holds a "Shut Down" record of TITLE after its first FIRST
# such records.
shut_down_logged() { ring_lines " Shut Down" | tail -n +$(($1 + 1)) | grep -qF -- "-$2-"; }
# Expects the "Shut Down" record of each title after the first FIRST
# records of the log, saying WHEN it was missing.
expect_shut_down() {
  local first=$1 when=$2 title
  shift 2
  for title in "$@"; do
    shut_down_logged "$first" "$title" || say_fail "'$title' logged no \"Shut Down\" $when"
  done
}

# The run's bus and runtime folder, from the file the run writes for other
# terminals, and the executive's pid once it owns its name there: setup and
# the executive's start take what they take on a busy machine, as long as
# the run (pid `run`) goes on, until SECONDS reaches DEADLINE. Fails when
# the executive never came up.
bus=
runtime=
executive=
on_bus() { DBUS_SESSION_BUS_ADDRESS=$bus timeout 5 dbus-send --session --type=method_call --print-reply "$@" 2>/dev/null; }
owner_pid() {
  on_bus --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
    "string:$1" | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p' || true
}
wait_for_executive() {
  local deadline=$1 start=$SECONDS
  while kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    say_still_waiting "$start" "the executive on the demo's bus"
    if [ -z "$bus" ] && [ -s "$demo/env" ] && grep -q XDG_RUNTIME_DIR "$demo/env"; then
      bus=$(sed -n 's/^export DBUS_SESSION_BUS_ADDRESS=//p' "$demo/env"); bus=$(eval echo "$bus")
      runtime=$(sed -n 's/^export XDG_RUNTIME_DIR=//p' "$demo/env"); runtime=$(eval echo "$runtime")
    fi
    [ -n "$bus" ] && executive=$(owner_pid com.brakmoor.vor.Ostran)
    [ -n "$executive" ] && return 0
    sleep 0.2
  done
  return 1
}

# Once the executive is up (`bin` the demo's Bin, as the programs see it):
# whether process PID has a window listed by the window broker; a user
# setting of a program (KEY under its Program Settings, VALUE); the command
# line the executive gives the emulation of a device title.
has_window() { on_bus --dest="com.brakmoor.vor.proc.p$1" /windows com.brakmoor.vor.Windows.List | grep -q '^ *uint32 '; }
user_setting() {
  DBUS_SESSION_BUS_ADDRESS=$bus VOR_REGISTRY=$registry "$bin/vorreg" --user get "Software\\Vor\\Program Settings\\$1" "$2" \
    2>/dev/null || true
}
# The row is read while programs may write the database: a lock waits (as
# long as `patience`) rather than failing at once. No row is said, and fails.
row_of() {
  local row
  row=$(sqlite3 -readonly -cmd ".timeout $((patience * 1000))" "$bin/MalvorDB.mdb" \
          "SELECT EmulatorID || ':' || Device_Type FROM ConfigurationData WHERE Device_Title = '$1'" 2>&1) || true
  if ! [[ $row =~ ^[0-9]+:.+$ && $row != *$'\n'* ]]; then
    echo "FAIL: no row titled '$1' read from $bin/MalvorDB.mdb${row:+: $row}" >&2
    return 1
  fi
  echo "$row"
}
# Starts PROGRAM with the arguments after it from the demo's Bin, as the
# executive starts it, on the run's bus (pid `pid`, its output added to
# programs.out); `with` (an array, may be unset) adds to its environment.
launch() {
  local program=$1
  shift
  (cd "$bin" && exec env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" XDG_RUNTIME_DIR="$runtime" \
     ${with[@]+"${with[@]}"} "$bin/$program" "$@" >>"$scratch/programs.out" 2>&1 </dev/null) &
  pid=$!
}
# Sends TERM to PID, a child of the test said as WHAT, and expects it to
# end with exit EXPECTED (0 when not given) within `patience` (KILL after
# that).
term_ends() {
  local pid=$1 what=$2 expected=${3:-0} status
  kill -TERM "$pid"
  if ! wait_for --every 0.05 "$patience" "$what to end on TERM" ended "$pid"; then
    say_fail "$what still runs $patience s after TERM"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" && status=0 || status=$?
  [ "$status" = "$expected" ] || say_fail "$what ended with $status on TERM (not $expected)"
  echo "$what: exit $status on TERM"
}

# Keys pressed in the X window whose name holds TITLE on DISPLAY, as an
# operator presses them: its input focus set as a window manager sets it,
# each key pressed and let go through the X test extension. Each KEY is
# "ctrl+<letter>", "Return", or a text of lower-case letters, digits and
# spaces typed as it stands. The keys go once the window's program has taken
# the focus: it has once it answers a ping sent after the focus was set (an
# X client gets its events in order), which it is given `patience` to do.
press_keys() {
  python3 - "$patience" "$@" <<'PY'
import ctypes, subprocess, sys, time
patience, display, title, keys = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
ids = [line.split()[0] for line in tree.splitlines() if line.count('"') >= 2 and title in line.split('"')[1]]
if not ids:
    sys.exit("no window named " + title + " on " + display)
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
dpy = x11.XOpenDisplay(display.encode())
if not dpy:
    sys.exit("no display " + display)
# A window that cannot take the focus (not mapped) is an error to ignore.
handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(handler)
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
focus, revert = ctypes.c_ulong(), ctypes.c_int()
for window in ids:
    x11.XSetInputFocus(dpy, int(window, 16), 2, 0)  # RevertToParent, CurrentTime
    x11.XSync(dpy, 0)
    x11.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
    if focus.value == int(window, 16):
        break
else:
    sys.exit("no window named " + title + " takes the focus")

# The ping (WM_PROTOCOLS _NET_WM_PING to the window), and its answer: the
# same message sent back to the root window, seen through the root's
# structure events.
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
CLIENT_MESSAGE = 33
root = x11.XDefaultRootWindow(dpy)
x11.XSelectInput(dpy, root, (1 << 17) | (1 << 19))  # StructureNotify, SubstructureNotify
protocols = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
ping = x11.XInternAtom(dpy, b"_NET_WM_PING", 0)
target = focus.value
ask = Event()
ask.xclient.type = CLIENT_MESSAGE
ask.xclient.window = target
ask.xclient.message_type = protocols
ask.xclient.format = 32
ask.xclient.data[0], ask.xclient.data[1], ask.xclient.data[2] = ping, 0, target
x11.XSendEvent(dpy, target, 0, 0, ctypes.byref(ask))
x11.XSync(dpy, 0)
answer, answered, until = Event(), False, time.monotonic() + patience
while not answered and time.monotonic() < until:
    while not answered and x11.XPending(dpy):
        x11.XNextEvent(dpy, ctypes.byref(answer))
        m = answer.xclient
        answered = (answer.type == CLIENT_MESSAGE and m.message_type == protocols and m.data[0] == ping
                    and m.data[2] == target)
    if not answered:
        time.sleep(0.01)
if not answered:
    sys.exit(f"the window named {title} did not answer a ping within {patience:g} s of taking the focus")

def press(*syms):
    codes = [x11.XKeysymToKeycode(dpy, s) for s in syms]
    for c in codes:
        xtst.XTestFakeKeyEvent(dpy, c, 1, 0)
    for c in reversed(codes):
        xtst.XTestFakeKeyEvent(dpy, c, 0, 0)
    x11.XSync(dpy, 0)
    time.sleep(0.05)
for key in keys:
    if key.startswith("ctrl+"):
        press(0xFFE3, ord(key[5:]))
    elif key == "Return":
        press(0xFF0D)
    else:
        for ch in key:
            press(ord(ch))
x11.XCloseDisplay(dpy)
PY
}

# An X server of the test's own, on a free display number: its pid in
# `xserver`, its name (":N") in `display`. Fails when it gave no display
# that takes a client within `patience` (what it said is in
# $scratch/xvfb.out).
start_xserver() {
  local until_s
  if ! start_x_server "$scratch/display" "$scratch/xvfb.out"; then
    echo "$X_SERVER_FAILED" >>"$scratch/xvfb.out"
    return 1
  fi
  xserver=$X_SERVER_PID
  display=$X_SERVER_DISPLAY
  until_s=$((SECONDS + patience))
  until DISPLAY=$display xwininfo -root >/dev/null 2>&1 || [ "$SECONDS" -ge "$until_s" ] || ! kill -0 "$xserver" 2>/dev/null; do
    sleep 0.1
  done
  DISPLAY=$display xwininfo -root >/dev/null 2>&1
}
