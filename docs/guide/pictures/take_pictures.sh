#!/usr/bin/env bash
# Takes the user guide's pictures (docs/guide/images) from the programs as
# built: makes a fresh demo install, serves the demo node with nemsim as
# `./vor run` does, starts each picture's program offscreen on a session bus
# of the run's own with the picture plugin (picture_taker.cpp), which plays
# the picture's steps and writes it, then ends the program and at last
# everything else it started. docs/guide/Pictures.md tells the whole story.
#
#   docs/guide/pictures/take_pictures.sh [PICTURE...]    (all when none named)
#   docs/guide/pictures/take_pictures.sh --run COMMAND [ARG...]
#     runs COMMAND in the install's Bin folder in the pictures' setting (the
#     install, the demo node, the bus), then stops everything
#   docs/guide/pictures/take_pictures.sh --survey PROGRAM [ARG]
#     shows what PROGRAM shows some seconds after it starts (VOR_PICTURE_WAIT
#     more seconds): its windows as pictures and their controls' object
#     names, in the install's picture-logs folder; for writing a new recipe
#
# VOR_PICTURES_INSTALL  the install folder (default ~/vor): made anew on each
#                       run; an existing folder that this script did not make
#                       is refused, never emptied
# VOR_PICTURES_OUT      where the pictures go (default docs/guide/images)
# VOR_DEMO_NODE_ADDRESS the demo node's loopback address (default 127.0.77.1)
# VOR_BUILD_DIR         the build tree (default build)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
BUILD=${VOR_BUILD_DIR:-$ROOT/build}
BUILD=$(cd "$BUILD" && pwd)
PLUGINS=$BUILD/tools/plugins
INSTALL=${VOR_PICTURES_INSTALL:-$HOME/vor}
OUT=${VOR_PICTURES_OUT:-$ROOT/docs/guide/images}
NODE=${VOR_DEMO_NODE_ADDRESS:-127.0.77.1}
MARK=.guide-pictures-install

# picture | program started | its argument (the demo's emulator IDs, see
# vordb demo; @INSTALL@ is the install folder); a recipe may start another
# program from the one started
PICTURES='
ostran_main|Ostran|
malvor_devices|Malvor|
device_editor|Malvor|
lyr2-wire|Lyr2|7:Lyr-2
lyr2-quarter|Ostran|
lyr1-wire|Lyr1|5:Lyr-1
brimso|Brimso|1:I/O TYPER
tolvane|Tolvane|3:RO TYPER
quorrel_core|Quorrel|9:LINE PRINTER
pemblow_main|Pemblow|11:FILE TRANSFER
drovik_serial_open|Drovik|COM3
harrox-main|Harrox|
nissel|Nissel|@INSTALL@/FERRULEData/MEMORY.MEM
'

die() { echo "take_pictures: $*" >&2; exit 1; }

[ -f "$PLUGINS/generic/libguide_pictures.so" ] || die "no picture plugin in $PLUGINS: build first (./vor build)"
[ -x "$BUILD/vor/Bin/Ostran" ] || die "no programs in $BUILD/vor/Bin: build first (./vor build)"

survey=
run=()
if [ "${1:-}" = --run ]; then
  shift
  run=("$@")
  set --
elif [ "${1:-}" = --survey ]; then
  survey=${2:?usage: take_pictures.sh --survey PROGRAM [ARG]}
  survey_arg=${3:-}
  set --
fi
wanted=("$@")
is_wanted() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}
for w in "${wanted[@]}"; do
  grep -q "^$w|" <<<"$PICTURES" || die "no picture named $w"
done

# A fresh install each run, so that nothing a user chose earlier shows.
if [ -e "$INSTALL" ] && [ ! -f "$INSTALL/$MARK" ]; then
  die "$INSTALL exists and was not made by this script; name another folder in VOR_PICTURES_INSTALL"
fi
rm -rf "$INSTALL"
mkdir -p "$INSTALL" "$OUT"
INSTALL=$(cd "$INSTALL" && pwd)
touch "$INSTALL/$MARK"
LOGS=$INSTALL/picture-logs
mkdir -p "$LOGS"

BIN=
# The processes of the install on the run's bus.
bus_call() {
  timeout 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null
}
install_programs() {
  local name pid
  [ -n "$BIN" ] || return 0
  for name in $(bus_call ListNames | sed -n 's/^ *string "\(:[^"]*\)"$/\1/p'); do
    pid=$(bus_call GetConnectionUnixProcessID "string:$name" | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p')
    [ -n "$pid" ] && [ "$(dirname "$(readlink "/proc/$pid/exe" 2>/dev/null)")" = "$BIN" ] && echo "$pid"
  done | sort -un
  return 0
}
running() {
  local pid
  for pid in "$@"; do
    grep -qs '^State:[[:space:]]*[^ZX]' "/proc/$pid/status" && echo "$pid"
  done
  return 0
}

# Asks every window of the install's programs to close, then ends what still
# runs after a grace.
stop_programs() {
  local pids pid handle i left
  pids=$(install_programs)
  [ -n "$pids" ] || return 0
  for pid in $pids; do
    for handle in $(timeout 5 dbus-send --session --dest="com.brakmoor.vor.proc.p$pid" --type=method_call \
      --print-reply /windows com.brakmoor.vor.Windows.List 2>/dev/null | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'); do
      timeout 5 dbus-send --session --dest="com.brakmoor.vor.proc.p$pid" --type=method_call \
        /windows com.brakmoor.vor.Windows.Post "uint32:$handle" uint32:16 int64:0 int64:0 >/dev/null 2>&1 || true
    done
  done
  for i in $(seq 1 30); do
    [ -n "$(running $pids)" ] || return 0
    sleep 0.1
  done
  left=$(running $pids)
  [ -n "$left" ] && kill -TERM $left 2>/dev/null
  for i in $(seq 1 20); do
    [ -n "$(running $pids)" ] || return 0
    sleep 0.1
  done
  left=$(running $pids)
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  return 0
}

RUNTIME=$(mktemp -d "${TMPDIR:-/tmp}/vor-pictures.XXXXXX")
BUS_PID=
NODE_PID=
SOCAT_PID=
PEER=
cleanup() {
  set +e
  stop_programs
  [ -n "$SOCAT_PID" ] && kill "$SOCAT_PID" 2>/dev/null
  [ -n "$NODE_PID" ] && kill "$NODE_PID" 2>/dev/null
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
  rm -rf "$RUNTIME"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The run's own bus, settings and runtime folder: nothing of the user's
# session is seen or changed.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
BUS_PID=$(sed -n 2p <<<"$bus")
export XDG_RUNTIME_DIR=$RUNTIME XDG_CONFIG_HOME=$INSTALL/user-settings
# Offscreen, on one screen of a common size (windows that size themselves by
# the screen's do so as on a desktop).
cat >"$RUNTIME/screen.json" <<EOF
{ "screens": [ { "name": "picture", "x": 0, "y": 0, "width": ${VOR_PICTURES_SCREEN_WIDTH:-1280},
                 "height": ${VOR_PICTURES_SCREEN_HEIGHT:-800}, "logicalDpi": 96 } ] }
EOF
export QT_QPA_PLATFORM=offscreen:configfile=$RUNTIME/screen.json LC_ALL=C.UTF-8 LANG=C.UTF-8
export VOR_REGISTRY=$INSTALL/registry

VOR_BUILD_DIR=$BUILD "$ROOT/vor" setup "$INSTALL" >"$LOGS/setup.log"
R="$INSTALL/Bin/vorreg"
# A workstation ID that reads as one in the captions (setup takes the host's).
"$R" set 'SOFTWARE\BRAKMOOR\Kestra\WorkStationID' ID WS1
"$INSTALL/Bin/vordb" demo "$INSTALL" "$NODE" >>"$LOGS/setup.log"
# The user configures the suite, as in the demo.
"$R" set 'SOFTWARE\BRAKMOOR\Vor\Security' AdministratorGroup "$(id -gn)"
"$INSTALL/Bin/nemsim" --address "$NODE" "$ROOT/testing/nemsim/demo-node.txt" >"$LOGS/nemsim.log" 2>&1 &
NODE_PID=$!
BIN=$(cd "$INSTALL/Bin" && pwd -P)

# The console's serial port: COM3 is one end of a pty pair, the other end
# stands for the demo node's system console (the console's recipe writes the
# node's lines there). The console knows the node on the line and asks the
# demo node for its name at start.
socat pty,raw,echo=0,link="$RUNTIME/com3" pty,raw,echo=0,link="$RUNTIME/node3" 2>"$LOGS/socat.log" &
SOCAT_PID=$!
for i in $(seq 1 50); do [ -e "$RUNTIME/com3" ] && [ -e "$RUNTIME/node3" ] && break; sleep 0.1; done
PEER=$(readlink -f "$RUNTIME/node3")
"$R" mkkey 'SOFTWARE\BRAKMOOR\Vor\SerialPorts\COM3'
"$R" set 'SOFTWARE\BRAKMOOR\Vor\SerialPorts\COM3' Device "$(readlink -f "$RUNTIME/com3")"
"$R" mkkey 'SOFTWARE\Brakmoor\Drovik\COM3'
"$R" set 'SOFTWARE\Brakmoor\Drovik\COM3' DrovikSerialTestName DEMO-NEM
"$R" set 'SOFTWARE\Brakmoor\Drovik\COM3' DrovikSerialTestIP "$NODE"
"$R" set 'SOFTWARE\Brakmoor\Drovik\COM3' DrovikLastIPAddrUsed "$NODE"

# take PICTURE PROGRAM [ARG [FILE]]: the program (or one that it starts)
# plays the picture's steps and writes FILE (default OUT/PICTURE.png); up to
# 120 s. The plugin's lines of every program go to the picture's log.
failed=()
take() {
  local picture=$1 program=$2 arg=${3:-} file=${4:-$OUT/$1.png} name=${1//[:\/]/-} pid i
  local log="$LOGS/$name.log" args=()
  [ -n "$arg" ] && args=("$arg")
  rm -f "$file" "$log"
  echo "take_pictures: $picture ($program${arg:+ $arg})"
  (cd "$INSTALL/Bin" && QT_QPA_GENERIC_PLUGINS=vorpictures QT_PLUGIN_PATH=$PLUGINS VOR_PICTURE=$picture \
    VOR_PICTURE_OUT=$file VOR_PICTURE_LOG=$log VOR_PICTURE_PEER=$PEER \
    VOR_PICTURE_FOLDER=$INSTALL/FERRULEData exec "./$program" "${args[@]}") \
    >"$LOGS/$name.out" 2>&1 &
  pid=$!
  for i in $(seq 1 1200); do
    [ -f "$file" ] && break
    grep -qs "vorpictures: $picture: gave up\|vorpictures: survey:.*: done" "$log" && break
    [ -n "$(running $pid)" ] || break
    sleep 0.1
  done
  stop_programs
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ ! -f "$file" ] && ! compgen -G "$file-*.png" >/dev/null; then
    failed+=("$picture")
    echo "take_pictures: $picture was not taken; $log says:" >&2
    tail -n 40 "$log" >&2
  fi
  grep -as "png: \(cut\|scratch\)" "$log" || true
}

if [ ${#run[@]} -gt 0 ]; then
  export VOR_PICTURE_PEER=$PEER INSTALL
  status=0
  (cd "$INSTALL/Bin" && "${run[@]}") || status=$?
  exit $status
fi

if [ -n "$survey" ]; then
  take "survey:$survey" "$survey" "$survey_arg" "$LOGS/survey-$survey"
  ls "$LOGS"/survey-"$survey"*.png
  grep -a "vorpictures:" "$LOGS/survey-$survey.log"
  exit 0
fi

# What a picture needs beforehand, made as a user makes it.
# The file viewer's memory image: a memory read from the demo node.
prepare_nissel() {
  (cd "$INSTALL/Bin" && ./ftctl 11 SetTransferType=,4 SetDeviceNumber=3,0 SetStartAddr=512,0 SetWordlength=128,0 \
    "SetNTPath=$INSTALL/FERRULEData/" SetNTFile=MEMORY) >"$LOGS/ftctl.log" 2>&1
}

while IFS='|' read -r picture program arg; do
  [ -n "$picture" ] || continue
  is_wanted "$picture" || continue
  if declare -F "prepare_${picture//-/_}" >/dev/null; then "prepare_${picture//-/_}"; fi
  take "$picture" "$program" "${arg//@INSTALL@/$INSTALL}"
done <<<"$PICTURES"

if [ ${#failed[@]} -gt 0 ]; then
  echo "take_pictures: not taken: ${failed[*]}" >&2
  exit 1
fi
echo "take_pictures: pictures in $OUT"
