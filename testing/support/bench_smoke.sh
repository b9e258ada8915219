#!/usr/bin/env bash
# Runs a benchmark program once (its arguments pick a short round) with a
# temporary folder and a home folder of its own, and no runtime folder, and
# fails when the program fails or crashes, when a benchmark of it ends in an
# error, when it leaves anything in either folder, or when a process it
# started (told by the temporary folder in its environment) still runs 10 s
# after it ended; such a process is then ended.
#
# With --dev-log first, the program runs in a mount namespace whose /dev
# holds a stand-in for the machine's syslog socket /dev/log, and the check
# also fails when the program removed or replaced that socket or sent
# anything to it: a benchmark never touches the machine's /dev/log.
set -u

run() {
  TMPDIR=$scratch/tmp HOME=$scratch/home QT_QPA_PLATFORM=offscreen "$program" "$@" >"$scratch/watch/output" 2>&1
  status=$?
  cat "$scratch/watch/output"
  return "$status"
}

# The processes that carry the run's temporary folder in their environment,
# but for those that have ended and wait to be reaped.
started_by_the_run() {
  local file pid state
  for file in $(grep -lxzF "TMPDIR=$scratch/tmp" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
  return 0
}

# In a new user and mount namespace: an empty /dev with the usual device
# nodes bound in from the machine's and a datagram socket at /dev/log whose
# inode and received bytes are compared afterwards. Never removes anything
# while the machine's /dev is reachable from inside.
devlog_run() {
  watch=$scratch/watch
  mkdir "$watch/dev"
  mount --rbind /dev "$watch/dev" || return 90
  mount -t tmpfs -o mode=755 tmpfs /dev || return 90
  for n in null zero full random urandom tty; do
    if [ -e "$watch/dev/$n" ]; then
      : >"/dev/$n" && mount --bind "$watch/dev/$n" "/dev/$n" || return 90
    fi
  done
  mkdir /dev/shm && mount -t tmpfs -o mode=1777 tmpfs /dev/shm || return 90
  umount -l "$watch/dev" || return 90
  : >"$watch/received"
  socat -u UNIX-RECV:/dev/log OPEN:"$watch/received",append 2>/dev/null &
  socat_pid=$!
  tries=0
  while [ ! -S /dev/log ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  [ -S /dev/log ] || return 90
  before=$(stat -c %i /dev/log)
  run "$@"
  status=$?
  after=$(stat -c %i /dev/log 2>/dev/null || echo none)
  kill "$socat_pid" 2>/dev/null
  wait "$socat_pid" 2>/dev/null
  if [ "$before" != "$after" ]; then
    echo "the benchmark removed or replaced /dev/log" >&2
    return 91
  fi
  if [ -s "$watch/received" ]; then
    echo "the benchmark wrote to /dev/log" >&2
    return 91
  fi
  return "$status"
}

# Inside the namespace (this script again, see below).
if [ "${1:-}" = --in-namespace ]; then
  scratch=$2
  program=$3
  shift 3
  devlog_run "$@"
  exit $?
fi

devlog=0
if [ "${1:-}" = --dev-log ]; then
  devlog=1
  shift
fi
program=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-run.XXXXXX") || exit 1
mkdir "$scratch/tmp" "$scratch/home" "$scratch/watch"
# Qt makes a runtime folder in the temporary folder when it is given none.
unset XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME

if [ "$devlog" = 1 ]; then
  unshare --user --map-root-user --mount --propagation private \
    "$0" --in-namespace "$scratch" "$program" "$@"
  status=$?
  case $status in
    90) echo "no namespace to give the benchmark a stand-in /dev/log in" >&2 ;;
  esac
  if [ "$status" -eq 90 ] || [ "$status" -eq 91 ]; then
    rm -rf "$scratch"
    exit 1
  fi
else
  run "$@"
  status=$?
fi
# Servers with an idle rule end on their own a few seconds after their last
# client.
deadline=$((SECONDS + 10))
running=$(started_by_the_run)
while [ -n "$running" ] && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.2
  running=$(started_by_the_run)
done
for pid in $running; do
  echo "the benchmark left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
done
[ -n "$running" ] && kill -KILL $running 2>/dev/null
errors=$(grep -e "ERROR OCCURRED" "$scratch/watch/output" 2>/dev/null)
left=$(ls -A "$scratch/tmp" "$scratch/home" | grep -v -e '^$' -e ':$')
rm -rf "$scratch"
fail=0
if [ "$status" -ne 0 ]; then
  echo "the benchmark ended with status $status" >&2
  fail=1
fi
if [ -n "$errors" ]; then
  echo "a benchmark ended in an error: $errors" >&2
  fail=1
fi
if [ -n "$left" ]; then
  echo "the benchmark left behind: $left" >&2
  fail=1
fi
[ -n "$running" ] && fail=1
exit "$fail"
