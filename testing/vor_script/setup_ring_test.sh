#!/usr/bin/env bash
# `./vor setup DIR` leaves a ring log of 5,120,004 bytes whatever it finds:
#   short     a ring cut short, holding two records, which a setup that runs
#             out of space while it writes the ring (a file size limit of
#             2,560 KiB stands for the full disk) leaves short: that setup
#             fails without saying "ready"; the next one, with space, makes
#             the ring whole, the records where they were and the rest zeros
#   long      a ring with bytes beyond its last record: those go, the ring
#             stays as it was
# Usage: setup_ring_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -euo pipefail
src=$1
build=$2
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
ring_size=5120004
fail=0
say_fail() { echo "FAIL: $*"; fail=1; }

setup() { VOR_BUILD_DIR="$build" "$src/vor" setup "$1"; }

# A ring of SIZE bytes whose index is 2 and whose records 0 and 1 hold a
# line each; beyond the ring's size, "x" bytes.
make_ring() {
  local file=$1 size=$2
  head -c "$((size < ring_size ? size : ring_size))" /dev/zero >"$file"
  printf '\002\000\000\000' | dd of="$file" conv=notrunc status=none
  printf 'first kept line' | dd of="$file" bs=1 seek=4 conv=notrunc status=none
  printf 'second kept line' | dd of="$file" bs=1 seek=260 conv=notrunc status=none
  if [ "$size" -gt "$ring_size" ]; then head -c "$((size - ring_size))" /dev/zero | tr '\0' x >>"$file"; fi
}

# The ring as it is after setup: RING_SIZE bytes, the first KEPT of them
# those of BEFORE, the rest zeros.
check_ring() {
  local what=$1 ring=$2 before=$3 kept=$4 have
  have=$(stat -c %s "$ring")
  if [ "$have" != "$ring_size" ]; then
    say_fail "$what: the ring holds $have bytes after setup, not $ring_size"
  elif ! cmp -s -n "$kept" "$before" "$ring"; then
    say_fail "$what: the first $kept bytes of the ring (its index and records) changed"
  elif ! cmp -s <(tail -c "$((ring_size - kept))" "$ring") <(head -c "$((ring_size - kept))" /dev/zero); then
    say_fail "$what: the ring's added records are not empty"
  else
    echo "ok: $what: the ring is $ring_size bytes, its records kept"
  fi
}

# Short, and a setup that runs out of space while it writes the ring: it
# fails and says why.
dir=$scratch/install-short
mkdir -p "$dir/Bin"
make_ring "$dir/Bin/FTDirectiveLog.dat" 1000000
cp "$dir/Bin/FTDirectiveLog.dat" "$scratch/short.before"
if (ulimit -f 2560 && setup "$dir") >"$scratch/full.out" 2>&1; then
  cat "$scratch/full.out"
  say_fail "full disk: setup succeeded with a file size limit of 2,560 KiB"
elif grep -q ready "$scratch/full.out"; then
  cat "$scratch/full.out"
  say_fail "full disk: a failed setup said ready"
elif [ "$(stat -c %d "$scratch")" = "$(stat -c %d "$build/vor/Bin")" ] &&
     ! grep -q "ring log .* could not be written" "$scratch/full.out"; then
  # (With the programs hard links, the ring is the first large file setup
  # writes; across file systems the copy of a program may fail first.)
  cat "$scratch/full.out"
  say_fail "full disk: the failed setup did not say the ring log could not be written"
fi
setup "$dir" >"$scratch/again.out" 2>&1 || { cat "$scratch/again.out"; say_fail "short: setup with space failed"; }
grep -q "install folder $dir ready" "$scratch/again.out" || say_fail "short: setup with space did not say ready"
check_ring short "$dir/Bin/FTDirectiveLog.dat" "$scratch/short.before" 1000000

# Long.
dir=$scratch/install-long
mkdir -p "$dir/Bin"
make_ring "$dir/Bin/FTDirectiveLog.dat" 5121024
cp "$dir/Bin/FTDirectiveLog.dat" "$scratch/long.before"
setup "$dir" >"$scratch/long.out" 2>&1 || { cat "$scratch/long.out"; say_fail "long: setup failed"; }
check_ring long "$dir/Bin/FTDirectiveLog.dat" "$scratch/long.before" "$ring_size"
exit "$fail"
