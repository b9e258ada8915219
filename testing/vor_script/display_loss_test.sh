#!/usr/bin/env bash
# The display going away under the programs that run worker threads: a
# read-only typer echoing to a file and a Lyr1 station, both fed by the
# demo node and echoing to their files, on an X server of their own that is
# then killed. Each must end as its session's end ends it, as far as that
# goes without a display: exit status 1 (never an abort), its "Shut Down"
# logged, and the station's echo file holding every line the station showed
# once its echo was on. Three rounds, each on a fresh X server: the second
# and the third with logging rules that turn the toolkit's warnings off,
# which must not keep the loss from being found, and which the programs
# keep (nothing they turned off is printed).
# Usage: display_loss_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
. "$(dirname "$0")/demo_run_lib.sh"

# The demo install, with the typer's row echoing to a file from its start.
make_demo_install
typer_title="RO Typer 1"
station_title="Lyr1 Station 1"
sqlite3 "$demo/Bin/MalvorDB.mdb" "UPDATE ConfigurationData SET File_Capture = 'ON' WHERE Device_Title = '$typer_title';"

"${run_env[@]}" "$src/vor" run >"$scratch/run.out" 2>&1 &
run=$!
wait_for_executive $((SECONDS + patience)) || give_up "the executive never came up"
bin=$(cd "$demo/Bin" && pwd -P)
windows_of() {
  on_bus --dest="com.brakmoor.vor.proc.p$1" /windows com.brakmoor.vor.Windows.List | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'
}
snapshots=$scratch/snapshots
mkdir -p "$snapshots"
# The lines of the node's status report the station shows now, from a fresh
# snapshot of its window (WM_USER + 0x7A1); empty when none came.
shown_reports() {
  local handle=$1 file=$snapshots/$1.txt
  rm -f "$file"
  on_bus --dest="com.brakmoor.vor.proc.p$2" /windows com.brakmoor.vor.Windows.Post "uint32:$handle" uint32:2977 \
    int64:0 int64:0 >/dev/null || true
  wait_for --every 0.05 "$patience" "a snapshot of the station's window" test -s "$file" >&2 || true
  [ -s "$file" ] && grep -c "STATUS: ALL UNITS NORMAL" "$file" || true
}
for round in 1 2 3; do
  rules=()
  [ "$round" = 2 ] && rules=(QT_LOGGING_RULES="*.warning=false")
  [ "$round" = 3 ] && rules=(QT_LOGGING_RULES="default.warning=false")
  echo "--- round $round ${rules[*]}"
  said=$scratch/programs.$round.out
  start_xserver || give_up "Xvfb gave no display: $(cat "$scratch/xvfb.out")"
  linked_before=$(ring_lines "Connected to Nem" | wc -l)
  shut_before=$(ring_lines " Shut Down" | wc -l)
  pids=()
  for title in "$typer_title" "$station_title"; do
    program=Tolvane
    [ "$title" = "$station_title" ] && program=Lyr1
    row=$(row_of "$title")
    (cd "$bin" && exec env DBUS_SESSION_BUS_ADDRESS="$bus" VOR_REGISTRY="$registry" XDG_RUNTIME_DIR="$runtime" \
       DISPLAY="$display" QT_QPA_PLATFORM=xcb VOR_WINDOW_SNAPSHOTS="$snapshots" "${rules[@]}" \
       "$bin/$program" "$row" >>"$said" 2>&1 </dev/null) &
    pids+=("$!")
  done
  typer=${pids[0]}
  station=${pids[1]}
  # Both up and linked.
  until_s=$((SECONDS + 90))
  while [ "$(ring_lines "Connected to Nem" | wc -l)" -lt $((linked_before + 2)) ] && [ "$SECONDS" -lt "$until_s" ]; do
    kill -0 "$typer" 2>/dev/null && kill -0 "$station" 2>/dev/null || break
    sleep 0.2
  done
  [ "$(ring_lines "Connected to Nem" | wc -l)" -ge $((linked_before + 2)) ] ||
    give_up "round $round: the typer and the station did not both link: $(ring_lines "" | tail -5)"
  station_window() { handle=$(windows_of "$station" | head -1); [ -n "$handle" ]; }
  wait_for "$patience" "the station's window listed" station_window || give_up "round $round: the station lists no window"

  # The station's echo to file switched on by its operator: the command
  # makes the day's file (none is left from the round before), so its file
  # says the echo is on.
  find "$demo" -name '*_Ly1_50100_*' -delete
  station_echo=
  echo_made() { station_echo=$(find "$demo" -name '*_Ly1_50100_*' | head -1); [ -n "$station_echo" ]; }
  for try in 1 2 3; do
    press_keys "$display" "$station_title" ctrl+e >>"$scratch/keys.out" 2>&1 || true
    wait_for $((patience / 3)) "the station's echo file (press $try of ctrl+e)" echo_made && break
  done
  [ -n "$station_echo" ] || give_up "round $round: the station's echo to file did not come on: $(cat "$scratch/keys.out")"
  shown_at_echo=$(shown_reports "$handle" "$station")
  # A report shown after that, and the display killed at once: the line is
  # then still in the station's batch (written every 5 s).
  shown_now=$shown_at_echo
  new_report() { shown_now=$(shown_reports "$handle" "$station"); [ "${shown_now:-0}" -gt "${shown_at_echo:-0}" ]; }
  wait_for --every 0 "$patience" "a new report shown by the station" new_report ||
    give_up "round $round: the station showed no new report in $patience s"
  kill -KILL "$xserver"
  wait "$xserver" 2>/dev/null || true
  xserver=

  for pid in "$typer" "$station"; do
    name=Tolvane
    [ "$pid" = "$station" ] && name=Lyr1
    if ! wait_for "$patience" "$name to end once its display went" ended "$pid"; then
      say_fail "round $round: $name still runs $patience s after its display went"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    status=0
    wait "$pid" || status=$?
    [ "$status" = 1 ] || say_fail "round $round: $name ended with $status when its display went (1 expected)"
    echo "$name: exit $status when its display went"
  done
  for title in "$typer_title" "$station_title"; do
    wait_for "$patience" "the \"Shut Down\" record of $title" shut_down_logged "$shut_before" "$title" ||
      say_fail "round $round: '$title' logged no \"Shut Down\" when its display went"
  done
  if [ ${#rules[@]} -gt 0 ] && grep -q "The X11 connection broke" "$said"; then
    say_fail "round $round: the programs printed the toolkit's warning that ${rules[*]} turns off"
  fi
  echoed=$(grep -c "STATUS: ALL UNITS NORMAL" "$station_echo" || true)
  [ "$echoed" -ge $((shown_now - shown_at_echo)) ] ||
    say_fail "round $round: the station showed $((shown_now - shown_at_echo)) reports once its echo was on, its echo file holds $echoed"
  [ "$fail" = 0 ] || break
done

kill -TERM "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
left=$(processes_of_demo)
[ -z "$left" ] || kill -KILL $left 2>/dev/null || true
if [ "$fail" != 0 ]; then
  echo "--- the message log:"; ring_lines "" | tail -20
  echo "--- the programs said:"; tail -30 "$said" 2>/dev/null || true
  exit 1
fi
echo "ok: the display's loss ended the typer and the station with exit 1, their Shut Down logged and the station's echo whole, in 3 rounds, two of them with the toolkit's warnings turned off"
