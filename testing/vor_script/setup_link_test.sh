#!/usr/bin/env bash
# `./vor setup DIR` puts the programs into DIR/Bin as hard links to the
# built ones (on one file system, as here; copies across file systems): a
# program there that is a symbolic link (a test puts a stand-in in a
# program's place this way) is replaced, and the file the link pointed to is
# left as it was.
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
  echo "FAIL: Bin/vordb is not the built program"; fail=1
elif [ "$(stat -c %d "$dir/Bin")" = "$(stat -c %d "$build/vor/Bin")" ] &&
     ! [ "$dir/Bin/vordb" -ef "$build/vor/Bin/vordb" ]; then
  echo "FAIL: Bin/vordb is a copy of its own on the build's file system, not a link to the built program"; fail=1
fi
[ "$fail" = 0 ] && echo "ok: the link was replaced by the built program, its target untouched"
exit "$fail"
