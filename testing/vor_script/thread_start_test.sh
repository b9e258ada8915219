#!/usr/bin/env bash
# A thread a program waits for that cannot start ends the program: window
# programs, programs the bus starts ("-Embedding") and servers, each with
# one of its threads made to fail (VOR_FAIL_THREAD_START: the window
# broker's, the bus layer's, the message log's writer, a typer's echo and
# beep threads). Each must say so in one line on standard error naming
# itself and the thread, and end with status 1: never a hang, an abort
# (134, or any signal) or a core.
# Usage: thread_start_test.sh (inside testing/vor-test-env --bus).
set -eu
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
bin=${VOR_BIN_DIR:?run inside testing/vor-test-env --bin}
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }
work=$scratch/work
mkdir -p "$work"

# program | its arguments | the thread that cannot start
table=$(cat <<'TABLE'
Tolvane|1:202|vor-windows
Brimso|1:200|vor-windows
Brimso|1:200|vor-echo
Brimso|1:200|vor-beep
Malvor|-Embedding|vor-bus
Nissel|-Embedding|vor-bus
Mossel||vor-bus
Mossel||vor-message-log
Stennet||vor-bus
TABLE
)

# A program that hangs is ended after this long and said; a sound one ends
# at once.
bound=90
runs=0
while IFS='|' read -r program args thread; do
  [ -z "$program" ] && continue
  said="$program: cannot start its thread $thread: refused for a test"
  status=0
  # shellcheck disable=SC2086  # the arguments split as the table gives them
  (cd "$work" && { ulimit -c unlimited 2>/dev/null || true; }; exec timeout -k 5 "$bound" env VOR_FAIL_THREAD_START="$thread" \
    QT_QPA_PLATFORM=offscreen "$bin/$program" $args) >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  runs=$((runs + 1))
  case=("$program" $args "with $thread failing")
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    say_fail "${case[*]}: still running $bound s after its start (it must end at once)"
  elif [ "$status" != 1 ]; then
    say_fail "${case[*]}: exit $status (1 expected$([ "$status" -gt 128 ] && echo ", signal $((status - 128))"))"
  fi
  if [ "$(cat "$scratch/err")" != "$said" ]; then
    say_fail "${case[*]}: its standard error is not the one line '$said':"
    sed 's/^/    /' "$scratch/err" | head -8
  fi
done <<<"$table"
cores=$(find "$work" -maxdepth 1 -name 'core*' | head -3)
[ -z "$cores" ] || say_fail "core files were left: $cores"

[ "$fail" = 0 ] || exit 1
echo "ok: $runs programs whose thread could not start each said so in one line and ended with status 1"
