#!/usr/bin/env bash
# Thirty X servers of one's own (testing/x_server.sh, which the tests and
# `./vor run` start theirs with) started at the same moment, each looking
# for a free display number while the others claim theirs: every one comes
# up on a display of its own that takes a client, all of them at once. A
# start that loses a race with another server is started again; a start
# that fails in the end says what each of its tries said. A stand-in
# server that loses its first starts shows both: with two lost, the
# command runs on the third start, each loss said; with five lost, the
# command does not run and what each of the five said is said. Polling a
# process's status as it ends leaves nothing for the shell's next read.
# Usage: x_server_test.sh SOURCE_DIR (inside testing/vor-test-env).
set -u
src=$1
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null ||
  { echo "FAIL: Xvfb or xdpyinfo is missing (./vor deps installs them)"; exit 1; }
count=30
up=$scratch/up
mkdir -p "$up"

# Each of the thirty says its display once a client got in, then holds its
# server until all thirty are up (or 90 s have passed).
hold='
  xdpyinfo >/dev/null 2>&1 || { echo "no client got into $DISPLAY"; exit 1; }
  echo "$DISPLAY" >"$1/$2"
  until_s=$((SECONDS + 90))
  while [ "$(ls "$1" | wc -l)" -lt "$3" ]; do
    [ "$SECONDS" -lt "$until_s" ] || { echo "$DISPLAY: $(ls "$1" | wc -l) of $3 servers up after 90 s"; exit 1; }
    sleep 0.1
  done'
pids=()
for ((i = 0; i < count; i++)); do
  "$src/testing/x_server.sh" bash -c "$hold" hold "$up" "$i" "$count" >"$scratch/start$i.out" 2>&1 &
  pids+=($!)
done

fail=0
for ((i = 0; i < count; i++)); do
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" != 0 ]; then
    echo "FAIL: start $i ended with $status: $(cat "$scratch/start$i.out")"
    fail=1
  fi
done

# The start polls its server's status while the server ends: what is left
# of a status read when the process goes is never read as the next file's
# text (a display number). Two hundred children, each polled until it
# ends, then an empty file read.
. "$src/testing/x_server.sh"
empty=$scratch/empty
: >"$empty"
stale=0
for ((i = 0; i < 200; i++)); do
  (exit 0) &
  child=$!
  while process_runs "$child"; do :; done
  if read -r line <"$empty" || [ -n "$line" ]; then
    stale=$((stale + 1))
    [ "$stale" -gt 1 ] || echo "FAIL: an empty file read after polling process $child as it ended gave '$line'"
  fi
  wait "$child"
done
[ "$stale" = 0 ] || { echo "FAIL: $stale of 200 reads of an empty file gave lines of an ended process's status"; fail=1; }

# A server that loses its race: a stand-in for Xvfb on PATH that ends, as
# a start that lost does, its first LOSSES starts, and then is the real
# server.
real=$(command -v Xvfb)
mkdir -p "$scratch/stand-in"
cat >"$scratch/stand-in/Xvfb" <<EOF
#!/usr/bin/env bash
lost=\$(cat "$scratch/lost" 2>/dev/null || echo 0)
if [ "\$lost" -lt "\$LOSSES" ]; then
  echo \$((lost + 1)) >"$scratch/lost"
  echo "_XSERVTransSocketUNIXCreateListener: ...SocketCreateListener() failed"
  echo "_XSERVTransMakeAllCOTSServerListeners: server already running"
  echo "Fatal server error: lost start \$((lost + 1))"
  exit 1
fi
exec "$real" "\$@"
EOF
chmod +x "$scratch/stand-in/Xvfb"
# Each case: the starts lost, the status the command must end with, what
# its output must hold.
while read -r losses expected holds; do
  rm -f "$scratch/lost"
  status=0
  out=$(PATH="$scratch/stand-in:$PATH" LOSSES=$losses "$src/testing/x_server.sh" bash -c 'xdpyinfo >/dev/null && echo "up on $DISPLAY"' 2>&1) ||
    status=$?
  echo "--- $losses starts lost: status $status"; echo "$out"
  [ "$status" = "$expected" ] || { echo "FAIL: with $losses starts lost, the command ended with $status, not $expected"; fail=1; }
  for text in ${holds//,/ }; do
    grep -qF -- "${text//_/ }" <<<"$out" || { echo "FAIL: with $losses starts lost, nothing said \"${text//_/ }\""; fail=1; }
  done
done <<'CASES'
2 0 up_on,start_1:,lost_start_1,start_2:,lost_start_2
5 1 start_1:,start_5:,lost_start_5,server_already_running
CASES

displays=$(cat "$up"/* 2>/dev/null | sort -u | wc -l)
echo "$displays displays of $count starts, $(ls "$up" | wc -l) up at once;" \
  "$(cat "$scratch"/start*.out | grep -c '^start [0-9]*:') lost starts tried again"
[ "$displays" = "$count" ] || { echo "FAIL: $count starts came up on $displays displays"; fail=1; }
exit "$fail"
