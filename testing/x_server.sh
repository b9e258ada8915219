#!/usr/bin/env bash
# An X server of one's own (Xvfb) on a free display number, for `./vor run`
# without a display and for the tests that need a display of their own.
#
# Sourced, it gives start_x_server, and the readers of processes' status it
# shares with the script tests (status_field, process_runs, process_start,
# boot_id, processes_with, describe). Run as a program, it runs a command on
# such a server and ends the server after it:
#   x_server.sh COMMAND [ARG...]
# COMMAND runs with DISPLAY naming the server and VOR_X_SERVER_PID its
# process (a test that takes the display away under a program ends it); its
# exit status is the script's (1 when no server came up, saying why on
# standard error).

# status_field NAME PID KEY: sets the variable NAME to the value of the
# line KEY ("State", "PPid", "SigIgn") of process PID's status; empty when
# the process is gone or has no such line. Read without a child process, so
# that a loop that polls it costs a busy machine next to nothing. The file
# is read to its end: the shell reads a file ahead into a buffer of its own
# and, when a read stops inside it, seeks back to where the read stopped;
# once the process has gone that seek fails, the buffer keeps the rest of
# its status, and the shell's next read of any file (a display number, a
# list) would return those lines.
status_field() {
  local status_key status_value status_found=
  {
    while read -r status_key status_value; do
      [ -n "$status_found" ] || [ "$status_key" != "$3:" ] || status_found=$status_value
    done <"/proc/$2/status"
  } 2>/dev/null || true
  printf -v "$1" '%s' "$status_found"
}

# process_runs PID: whether process PID runs (it is there, and has neither
# ended to wait for its reaping nor died).
process_runs() {
  local state
  status_field state "$1" State
  state=${state%% *}
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# process_start NAME PID: sets the variable NAME to the moment process PID
# started, in clock ticks since the machine booted (field 22 of its stat):
# with the boot it ran in, what tells it apart from a later process that
# took its pid. Counted after the last ") ", so that a program name holding
# spaces or parentheses cannot shift it. Empty when the process is gone.
# Read without a child process, to the file's end (as status_field).
process_start() {
  local stat_line= stat_rest stat_fields=()
  {
    while IFS= read -r stat_rest; do stat_line+=$stat_rest; done <"/proc/$2/stat"
  } 2>/dev/null || true
  stat_rest=${stat_line##*) }
  [ "$stat_rest" != "$stat_line" ] && read -r -a stat_fields <<<"$stat_rest"
  printf -v "$1" '%s' "${stat_fields[19]:-}"
}

# boot_id NAME: sets the variable NAME to the id the kernel gives this boot
# of the machine (empty where it gives none).
boot_id() {
  local boot_value=
  { IFS= read -r boot_value <"/proc/sys/kernel/random/boot_id"; } 2>/dev/null || true
  printf -v "$1" '%s' "$boot_value"
}

# processes_with NAME=VALUE: each process that runs with NAME=VALUE in its
# environment, but for the shell that asks. Read with one child process, so
# that a loop that polls it while a run ends costs a busy machine little.
processes_with() {
  local file pid
  for file in $(grep -lxzF "$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if process_runs "$pid"; then echo "$pid"; fi
  done
  return 0
}

# describe PID...: each pid with the start of its command line.
describe() {
  local pid
  for pid in "$@"; do echo -n " $pid($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-90))"; done
}

# x_server_takes_client DISPLAY: whether a client gets into DISPLAY
# (xdpyinfo, where there is one; the caller's XAUTHORITY).
x_server_takes_client() {
  ! command -v xdpyinfo >/dev/null || DISPLAY=$1 timeout "$(x_server_wait)" xdpyinfo >/dev/null 2>&1
}

# x_server_wait: how many seconds a start and its first client are given:
# 30, far beyond a start on a busy machine. Tests, whose machine may be
# squeezed far harder, set their own through VOR_X_SERVER_WAIT_MS.
x_server_wait() {
  local ms=${VOR_X_SERVER_WAIT_MS:-30000}
  case $ms in '' | *[!0-9]*) ms=30000 ;; esac
  echo $(((ms + 999) / 1000))
}

# start_x_server DISPLAY_FILE LOG_FILE [Xvfb options...]
# Starts Xvfb in a session of its own, out of a terminal's reach. The server
# picks a free display number and writes it to DISPLAY_FILE once it takes
# clients (-displayfd); what it says is added to LOG_FILE. It never resets
# when its last client goes (-noreset), so a program that connects as
# another leaves always finds it. Servers started at the same moment by
# others (a fixed number taken between this server's look and its claim:
# "server already running", "SocketCreateListener() failed") can make a
# start end without a display: it is started again, up to five times. Sets
# X_SERVER_PID and X_SERVER_DISPLAY (":N"); on failure X_SERVER_FAILED holds
# what each start said, and no server of these starts is left running.
# A display counts once a client gets in, asked through the command
# X_SERVER_CLIENT_CHECK names (x_server_takes_client unless set; a server
# that asks for a cookie needs a check that has it).
start_x_server() {
  local display_file=$1 log=$2 attempt said until_s number
  shift 2
  X_SERVER_PID= X_SERVER_DISPLAY= X_SERVER_FAILED=
  for attempt in 1 2 3 4 5; do
    : >"$display_file"
    : >>"$log"
    said=$(stat -c %s "$log")
    setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 "$@" \
      3>"$display_file" </dev/null >>"$log" 2>&1 &
    X_SERVER_PID=$!
    # A start that lost a race ends at once.
    until_s=$((SECONDS + $(x_server_wait)))
    while :; do
      # The number is taken once its line is whole.
      if read -r number 2>/dev/null <"$display_file"; then number=${number//[^0-9]/}; else number=; fi
      [ -z "$number" ] || break
      process_runs "$X_SERVER_PID" && [ "$SECONDS" -lt "$until_s" ] || break
      sleep 0.05
    done
    # The display counts once a client gets in: a server that named it but
    # lost its socket to a start beside it takes none, and is started again.
    if [ -n "$number" ] && "${X_SERVER_CLIENT_CHECK:-x_server_takes_client}" ":$number"; then
      X_SERVER_DISPLAY=:$number
      return 0
    fi
    kill -KILL "$X_SERVER_PID" 2>/dev/null || true
    wait "$X_SERVER_PID" 2>/dev/null || true
    said=$(tail -c +$((said + 1)) "$log" | grep -vE '^(\(EE\))?[[:space:]]*$' | tail -n 3 | tr '\n' ' ')
    if [ -n "$number" ]; then
      said="display :$number took no client${said:+; it said: $said}"
    elif [ "$SECONDS" -ge "$until_s" ]; then
      said="no display within $(x_server_wait) s${said:+; it said: $said}"
    fi
    X_SERVER_FAILED="${X_SERVER_FAILED}start $attempt: ${said:-it ended saying nothing}"$'\n'
  done
  X_SERVER_PID=
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  if [ $# -eq 0 ]; then
    echo "usage: x_server.sh COMMAND [ARG...]: runs COMMAND on an X server of its own" >&2
    exit 2
  fi
  x_dir=$(mktemp -d "${TMPDIR:-/tmp}/x-server.XXXXXX")
  x_command=
  # The server and the folder go with the script, whichever way it ends; a
  # signal is passed on to the command.
  end_x_server() {
    [ -z "$x_command" ] || kill -TERM "$x_command" 2>/dev/null
    [ -z "${X_SERVER_PID:-}" ] || { kill -TERM "$X_SERVER_PID" 2>/dev/null; wait "$X_SERVER_PID" 2>/dev/null; }
    rm -rf "$x_dir"
  }
  trap end_x_server EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
  if ! start_x_server "$x_dir/display" "$x_dir/server.log"; then
    printf 'x_server.sh: Xvfb gave no display:\n%s' "$X_SERVER_FAILED" >&2
    exit 1
  fi
  [ -z "$X_SERVER_FAILED" ] || printf 'x_server.sh: Xvfb came up on %s after:\n%s' "$X_SERVER_DISPLAY" "$X_SERVER_FAILED" >&2
  # In the background, so that a signal to the script is heard at once; the
  # command keeps the script's standard input.
  DISPLAY=$X_SERVER_DISPLAY VOR_X_SERVER_PID=$X_SERVER_PID "$@" <&0 &
  x_command=$!
  status=0
  wait "$x_command" || status=$?
  x_command=
  exit "$status"
fi
