# shellcheck shell=bash
# The suite's window programs and how the script tests start each: the one
# table of the tests that start every window program (no display, a
# stopped X server, no bus). Sourced; `check_window_programs BUILD_DIR`
# fails the test when the table and the build's own list of its programs
# with windows (every vor_program(... WIDGETS), which the build writes into
# BUILD_DIR/testing/window_programs) differ.
#
# program|row|demo row|serves
#   row       the argument of a start on a row of an emulation list, which
#             need not exist (none: no argument)
#   demo row  the device title of the demo list's row it starts on (none:
#             no argument; "-": it shows a window only for a client of its
#             classes, none when started alone)
#   serves    "serves" when it serves classes: the bus starts it for a
#             client with "-Embedding"
window_programs=$(cat <<'TABLE'
Ostran|||serves
Malvor|||serves
Pemblow|1:300|File Transfer 1|
Nissel|||serves
Brimso|1:200|IO Typer 1|
Pelkin|1:201|IO Typer 2|
Tolvane|1:202|RO Typer 1|
Lyr1|1:100|Lyr1 Station 1|
Lyr2|1:101|Lyr2 Station 1|
Quorrel|1:400|Line Printer 1|
Drovik|||serves
Zandorkeys||-|serves
Lyr1Config||-|serves
Hoxley||-|serves
Harrox|||
Welkam|||
TABLE
)

# Fails (exit 1, saying which names differ) when the table does not name
# exactly the build's window programs.
check_window_programs() {
  local listed=$1/testing/window_programs table built only_table only_built
  [ -s "$listed" ] || { echo "FAIL: the build wrote no list of its window programs ($listed): configure it again"; exit 1; }
  table=$(cut -d'|' -f1 <<<"$window_programs" | sort -u)
  built=$(sort -u "$listed")
  [ "$table" = "$built" ] && return 0
  only_table=$(comm -23 <(echo "$table") <(echo "$built") | tr '\n' ' ')
  only_built=$(comm -13 <(echo "$table") <(echo "$built") | tr '\n' ' ')
  echo "FAIL: the window programs of testing/vor_script/window_programs.sh are not the build's:" \
    "only in the table: ${only_table:-none}; only in the build: ${only_built:-none}"
  exit 1
}

# The end of the test's waits (seconds since the epoch): its ctest time-out
# from the start of testing/vor-test-env, less the time its clean-up takes
# (ending what is left, the X server, the watchdog's sweep), so that a
# wait that runs out says what it waited for before ctest ends the test.
waits_end=$((${VOR_TEST_STARTED:-$EPOCHSECONDS} + ${VOR_TEST_TIME_OUT:-120} - 25))
# The seconds left of it (at least 1).
time_left() {
  local left=$((waits_end - EPOCHSECONDS))
  echo $((left > 1 ? left : 1))
}
