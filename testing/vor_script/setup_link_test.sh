#!/usr/bin/env bash
# `./vor setup DIR` copies the programs into DIR/Bin: a program there that is
# a link (a test puts a stand-in in a program's place this way) is replaced
# by the copy, and the file the link pointed to is left as it was.
# Usage: setup_link_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -euo pipefail
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
dir=$scratch/install-linked
mkdir -p "$dir/Bin"
printf 'stand-in\n' >"$scratch/stand-in"
ln -s "$scratch/stand-in" "$dir/Bin/vordb"
VOR_BUILD_DIR="$build" "$src/vor" setup "$dir" >"$scratch/setup.out" 2>&1 || { cat "$scratch/setup.out"; exit 1; }
fail=0
if [ "$(cat "$scratch/stand-in")" != stand-in ]; then
  echo "FAIL: setup wrote the program through the link into the file it pointed to"; fail=1
fi
if [ -L "$dir/Bin/vordb" ] || ! cmp -s "$dir/Bin/vordb" "$build/vor/Bin/vordb"; then
  echo "FAIL: Bin/vordb is not a copy of the built program"; fail=1
fi
[ "$fail" = 0 ] && echo "ok: the link was replaced by the program, its target untouched"
exit "$fail"
