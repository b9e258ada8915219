#!/bin/sh
# Runs a benchmark program once (its arguments pick a short round) with a
# temporary folder of its own, and fails when the program fails or crashes
# or leaves anything in that folder.
set -u
program=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-run.XXXXXX") || exit 1
TMPDIR=$scratch QT_QPA_PLATFORM=offscreen "$program" "$@"
status=$?
left=$(ls -A "$scratch")
rm -rf "$scratch"
if [ "$status" -ne 0 ]; then
  echo "the benchmark ended with status $status" >&2
  exit 1
fi
if [ -n "$left" ]; then
  echo "the benchmark left behind: $left" >&2
  exit 1
fi
exit 0
