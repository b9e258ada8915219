#!/usr/bin/env bash
# Thirty X servers of one's own (testing/x_server.sh, which the tests and
# `./vor run` start theirs with) started at the same moment, each looking
# for a free display number while the others claim theirs: every one comes
# up on a display of its own that takes a client, all of them at once. A
# start that loses a race with another server is started again; a start
# that fails in the end says what each of its tries said.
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

displays=$(cat "$up"/* 2>/dev/null | sort -u | wc -l)
echo "$displays displays of $count starts, $(ls "$up" | wc -l) up at once;" \
  "$(cat "$scratch"/start*.out | grep -c '^start [0-9]*:') lost starts tried again"
[ "$displays" = "$count" ] || { echo "FAIL: $count starts came up on $displays displays"; fail=1; }
exit "$fail"
