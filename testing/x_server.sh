#!/usr/bin/env bash
# An X server of one's own (Xvfb) on a free display number, for `./vor run`
# without a display and for the tests that need a display of their own.
#
# Sourced, it gives start_x_server. Run as a program, it runs a command on
# such a server and ends the server after it:
#   x_server.sh COMMAND [ARG...]
# COMMAND runs with DISPLAY naming the server; its exit status is the
# script's (1 when no server came up, saying why on standard error).

# status_field NAME PID KEY: sets the variable NAME to the value of the
# line KEY ("State", "PPid", "SigIgn") of process PID's status; empty when
# the process is gone or has no such line. Read without a child process, so
# that a loop that polls it costs a busy machine next to nothing.
status_field() {
  local status_key status_value status_found=
  {
    while read -r status_key status_value; do
      if [ "$status_key" = "$3:" ]; then status_found=$status_value; break; fi
    done <"/proc/$2/status"
  } 2>/dev/null || true
  printf -v "$1" '%s' "$status_found"
}

# x_server_takes_client DISPLAY: whether a client gets into DISPLAY
# (xdpyinfo, where there is one; the caller's XAUTHORITY).
x_server_takes_client() {
  ! command -v xdpyinfo >/dev/null || DISPLAY=$1 timeout 30 xdpyinfo >/dev/null 2>&1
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
  local display_file=$1 log=$2 attempt said until_s number state
  shift 2
  X_SERVER_PID= X_SERVER_DISPLAY= X_SERVER_FAILED=
  for attempt in 1 2 3 4 5; do
    : >"$display_file"
    : >>"$log"
    said=$(stat -c %s "$log")
    setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 "$@" \
      3>"$display_file" </dev/null >>"$log" 2>&1 &
    X_SERVER_PID=$!
    # A bound far beyond a busy machine's start; a start that lost a race
    # ends at once.
    until_s=$((SECONDS + 30))
    while :; do
      # The number is taken once its line is whole.
      if read -r number 2>/dev/null <"$display_file"; then number=${number//[^0-9]/}; else number=; fi
      [ -z "$number" ] || break
      status_field state "$X_SERVER_PID" State
      state=${state%% *}
      [ -n "$state" ] && [ "$state" != Z ] && [ "$SECONDS" -lt "$until_s" ] || break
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
      said="no display within 30 s${said:+; it said: $said}"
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
  DISPLAY=$X_SERVER_DISPLAY "$@" <&0 &
  x_command=$!
  status=0
  wait "$x_command" || status=$?
  x_command=
  exit "$status"
fi
