#!/usr/bin/env bash
# TERM ends every window program of the suite as its session's end does:
# each program of the demo, started as the executive or the operator starts
# it and up with its window, is sent TERM and must end with exit 0 and what
# its close does done: the emulations that log one their "Shut Down" line
# (under their own title), the programs that keep settings on their close
# those settings written. The executive comes last: it is the run's own, and
# the run ends with its exit status.
# Usage: program_term_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"
start_demo_run

wait_for_executive $((SECONDS + patience)) || give_up "the executive never came up"
bin=$(cd "$demo/Bin" && pwd -P)

# program | device title of its row (none: no command line) | what its
# close leaves: "log" its "Shut Down" line under the title, or
# "setting KEY VALUE" a user setting of its program, or "-" exit 0 alone.
cases=(
  "Brimso|IO Typer 1|log"
  "Tolvane|RO Typer 1|log"
  "Lyr1|Lyr1 Station 1|log"
  "Lyr2|Lyr2 Station 1|log"
  "Quorrel|Line Printer 1|-"
  "Pemblow|File Transfer 1|setting Pemblow\\FileTMain Top"
  "Nissel||setting Nissel\\FTView Top"
  "Malvor||setting Malvor\\ListView1 FontSize"
  "Drovik||-"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program title effect <<<"$c"
  args=()
  [ -n "$title" ] && args=("$(row_of "$title")")
  shut_before=$(ring_lines " Shut Down" | wc -l)
  launch "$program" "${args[@]}"
  # Up with its window, and an emulation linked to the node.
  up() { has_window "$pid" && { [ "$effect" != log ] || ring_lines "$title" | grep -q "Connected to Nem"; }; }
  if ! wait_for --while "$pid" --every 0.2 "$patience" "$program ($title) to come up" up; then
    say_fail "$program ($title) did not come up with its window$([ "$effect" = log ] && echo " and its link")"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    continue
  fi
  term_ends "$pid" "$program"
  case $effect in
    log)
      # The message log server writes the record it was handed: it may land
      # just after the program has gone.
      wait_for "$patience" "the \"Shut Down\" record of $title" shut_down_logged "$shut_before" "$title" ||
        say_fail "$program ($title) logged no \"Shut Down\" on TERM" ;;
    setting\ *)
      read -r _ key value <<<"$effect"
      [ -n "$(user_setting "$key" "$value")" ] || say_fail "$program did not save its setting $key $value on TERM" ;;
  esac
done

# The executive: the run ends with its status.
kill -TERM "$executive"
wait_for "$patience" "the run to end after TERM to the executive" ended "$run" ||
  say_fail "the run still runs $patience s after TERM to the executive"
status=0
wait "$run" || status=$?
[ "$status" = 0 ] || say_fail "the executive ended with $status on TERM (the run's status)"
[ -n "$(user_setting 'Ostran\MDIMain' Top)" ] || say_fail "the executive did not save its placement on TERM"
echo "Ostran: the run's status $status on TERM to the executive"
left=$(processes_of_demo)
[ -z "$left" ] || { kill -KILL $left 2>/dev/null || true; }

if [ "$fail" != 0 ]; then
  echo "--- the message log:"; ring_lines "" | tail -30
  echo "--- the programs said:"; cat "$scratch/programs.out" 2>/dev/null | tail -30
  echo "--- ./vor run said:"; cat "$scratch/run.out"
  exit 1
fi
echo "ok: TERM ended every window program with exit 0 and its close done"
