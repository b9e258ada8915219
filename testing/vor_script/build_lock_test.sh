#!/usr/bin/env bash
# One build at a time in a build folder, and an install only from a whole
# build. Each mode works on a build folder of the test's own (a stand-in
# build, below), never on the build the tests belong to.
#   together  Two `./vor run`s of two demo folders from one checkout,
#             started together: one builds while the other says that it
#             waits for that build and names the other run's pid; no second
#             build links a program again, both come up with the newly
#             linked program, and a ninja after them has no work to do.
#   killed    A run KILLed during its build leaves the build running,
#             holding the build folder's lock and not the demo's run.lock;
#             the next run says that it waits for that build, naming its
#             pid, starts nothing meanwhile, and once the build has ended
#             comes up whole: its install holds the program the build
#             linked, not the older copy.
#   test      `./vor test` builds under the build folder's lock and runs
#             ctest without it (a test's setup takes the programs under it).
#   missing   `./vor setup` and `./vor run` from a build that lacks a
#             program or library an install holds (into a new folder, and
#             over an install that holds an older copy): one line naming
#             it, status 1, nothing installed or started.
#   unopened  `./vor setup` by a user who can open the build folder's lock
#             neither way (mode 000; as root the setup runs as nobody),
#             while a build holds it: one line naming the lock, status 1,
#             nothing installed.
# The stand-in build: BUILD/vor/Bin holds the real build's programs (hard
# links, copies across file systems) and BUILD/vor/programs its list; a
# `cmake` on PATH runs `ninja` on a build.ninja of the test's own, whose
# target vor_programs links nemsim anew: the stand-in linker removes the
# program (as the linker does), writes "begin PID" (PID: the ninja that
# runs it) to BUILD/links, waits until the test creates BUILD/go, writes a
# copy of the real nemsim in its place (a new file) and writes "end PID".
# Usage: build_lock_test.sh SOURCE_DIR BUILD_DIR together|killed|test|missing|unopened
# (inside testing/vor-test-env).
set -eu
src=$1
real=$2
mode=$3
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
build=$scratch/build
. "$(dirname "$0")/demo_run_lib.sh"

[ -s "$real/vor/programs" ] || { echo "FAIL: the build lists no programs ($real/vor/programs): configure it again"; exit 1; }
tools=$scratch/tools
mkdir -p "$build/vor/Bin" "$tools"
cp "$real/vor/programs" "$build/vor/programs"
while IFS= read -r name; do
  cp -l "$real/vor/Bin/$name" "$build/vor/Bin/" 2>/dev/null || cp "$real/vor/Bin/$name" "$build/vor/Bin/"
done <"$build/vor/programs"
cat >"$build/build.ninja" <<EOF
rule link
  command = $tools/link \$out \$in
build vor/Bin/nemsim: link $real/vor/Bin/nemsim
build vor_programs: phony vor/Bin/nemsim
EOF
cat >"$tools/link" <<EOF
#!/bin/sh
ninja=\$PPID
[ "\$(cat /proc/\$ninja/comm)" = ninja ] || ninja=\$(sed -n 's/^PPid:[[:space:]]*//p' /proc/\$ninja/status)
rm -f "\$1"
echo "begin \$ninja" >>"$build/links"
while [ ! -e "$build/go" ]; do sleep 0.05; done
cp "\$2" "\$1.new" && mv "\$1.new" "\$1"
echo "end \$ninja" >>"$build/links"
EOF
# The stand-in cmake writes its pid (that of the ninja it becomes) to
# $scratch/builds; and the package check before the build finds every
# package installed.
cat >"$tools/cmake" <<EOF
#!/bin/sh
[ "\$1" = --build ] || { echo "stand-in cmake: no build.ninja?" >&2; exit 1; }
dir=\$2; shift 2
[ "\$1" = -j ] && jobs=\$2 && shift 2
[ "\$1" = --target ] && shift
echo \$\$ >>"$scratch/builds"
exec ninja -C "\$dir" -j "\${jobs:-1}" "\$@"
EOF
printf '#!/bin/sh\necho "install ok installed"\n' >"$tools/dpkg-query"
chmod +x "$tools/link" "$tools/cmake" "$tools/dpkg-query"
: >"$build/links"
: >"$scratch/builds"
link_begun() { grep -c '^begin ' "$build/links" || true; }
go() { : >"$build/go"; }

# Every process a run of a demo folder of this test started (their
# environment names the folder), but for the runs themselves.
started_by_runs() {
  local pid folder
  for folder in "$@"; do
    for pid in $(processes_with "VOR_DEMO_DIR=$folder"); do
      case " ${runs:-} " in *" $pid "*) ;; *) echo "$pid" ;; esac
    done
  done
}
# A run of the stand-in build: `./vor run` without a window, with its deps
# check and its build, of demo folder DEMO on a node address of its own.
building_run=(env PATH="$tools:$PATH" "${run_env[@]}" VOR_RUN_PREBUILT=0 VOR_RUN_NO_WINDOW=1)
# Whether a run said that it waits for a build, in OUT.
said_waiting() { grep -q "^vor: waiting for the build in $build " "$1"; }
# Expects the run with output OUT and status STATUS to have come up, its
# demo folder DEMO holding the program the build linked.
expect_up() {
  local out=$1 status=$2 folder=$3 what=$4
  echo "--- $what said (status $status):"; cat "$out"
  [ "$status" = 0 ] || say_fail "$what ended with $status"
  grep -qF "the demo node serves" "$out" || say_fail "$what did not come up"
  [ "$folder/Bin/nemsim" -ef "$build/vor/Bin/nemsim" ] ||
    say_fail "$what installed an older nemsim, not the one the build linked"
}

if [ "$mode" = together ]; then
  # ---- together: two runs of two demo folders at once ---------------------
  demo2=$scratch/demo2
  "${building_run[@]}" "$src/vor" run >"$scratch/one.out" 2>&1 </dev/null &
  one=$!
  "${building_run[@]}" VOR_DEMO_DIR="$demo2" VOR_DEMO_NODE_ADDRESS="$(address)" "$src/vor" run \
    >"$scratch/two.out" 2>&1 </dev/null &
  two=$!
  runs="$one $two"
  end_runs() { kill -KILL $runs 2>/dev/null || true; go; }
  trap end_runs EXIT
  # Until one run waits for the other's build, a second link begins (two
  # builds at once), or a run ends.
  settled() {
    said_waiting "$scratch/one.out" || said_waiting "$scratch/two.out" || [ "$(link_begun)" -ge 2 ] ||
      ended "$one" || ended "$two"
  }
  wait_for "$patience" "one run to wait for the other's build" settled || true
  if said_waiting "$scratch/one.out"; then waiting=one other=$two; else waiting=two other=$one; fi
  if ! said_waiting "$scratch/$waiting.out"; then
    say_fail "neither run waited for the other's build (links begun: $(link_begun); builds: $(echo $(cat "$scratch/builds")))"
  else
    line=$(grep "^vor: waiting for the build in " "$scratch/$waiting.out")
    echo "run $waiting said: $line"
    [[ $line == *"(pid $other: "*"/vor run)" ]] || say_fail "run $waiting did not name the run that builds (pid $other): $line"
    [ "$(link_begun)" -le 1 ] || say_fail "a second link began while run $waiting waited"
  fi
  go
  status_one=0 status_two=0
  wait "$one" || status_one=$?
  wait "$two" || status_two=$?
  trap - EXIT
  expect_up "$scratch/one.out" "$status_one" "$demo" "the first run"
  expect_up "$scratch/two.out" "$status_two" "$demo2" "the second run"
  echo "--- the stand-in linker's log:"; cat "$build/links"
  [ "$(link_begun)" = 1 ] || say_fail "nemsim was linked $(link_begun) times (once is all it needs)"
  after=$(ninja -C "$build" vor_programs 2>&1) || say_fail "a ninja after the runs failed: $after"
  echo "a ninja after the runs: $after"
  [[ $after == *"ninja: no work to do."* ]] || say_fail "a ninja after the runs had work to do: $after"
  left=$(started_by_runs "$demo" "$demo2")
  [ -z "$left" ] || { say_fail "the runs left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  [ "$fail" = 0 ] || exit 1
  echo "ok: two runs started together built one at a time, both came up, and nothing was left to build"
  exit 0
fi

if [ "$mode" = killed ]; then
  # ---- killed: a run KILLed during its build --------------------------------
  make_demo_install
  [ "$demo/Bin/nemsim" -ef "$real/vor/Bin/nemsim" ] || { echo "FAIL: the first install's nemsim is not the build's"; exit 1; }
  demo_bin=$(cd "$demo/Bin" && pwd -P)
  runs_in_demo() { local exe; exe=$(readlink "/proc/$1/exe" 2>/dev/null) && [ "${exe%/*}" = "$demo_bin" ]; }
  build_pid=
  end_build() { [ -z "$build_pid" ] || kill -KILL "$build_pid" 2>/dev/null || true; go; }
  trap end_build EXIT
  "${building_run[@]}" "$src/vor" run >"$scratch/run.out" 2>&1 </dev/null &
  run=$!
  linking() { [ "$(link_begun)" -ge 1 ]; }
  wait_for --while "$run" "$patience" "the run's build to begin linking nemsim" linking ||
    { echo "FAIL: the run's build never began:"; cat "$scratch/run.out"; exit 1; }
  read -r build_pid <"$scratch/builds"
  kill -KILL "$run"
  wait "$run" 2>/dev/null || true
  run=
  process_runs "$build_pid" || { echo "FAIL: the build ended with the run (the test shows nothing)"; exit 1; }
  holds_lock=
  for fd in /proc/"$build_pid"/fd/*; do
    [ "$fd" -ef "$demo/run.lock" ] && say_fail "the run's build holds run.lock (its descriptor ${fd##*/})"
    [ "$fd" -ef "$build/vor-build.lock" ] && grep -q '^lock:.*FLOCK' "/proc/$build_pid/fdinfo/${fd##*/}" && holds_lock=1
  done
  [ -n "$holds_lock" ] || say_fail "the build left by the KILLed run holds no lock on $build/vor-build.lock"

  # The next run (of the demo's install as built: no build of its own)
  # waits for that build before it takes a program from it.
  "${run_env[@]}" VOR_RUN_NO_WINDOW=1 "$src/vor" run >"$scratch/next.out" 2>&1 </dev/null &
  run=$!
  runs=$run
  next_waits() { said_waiting "$scratch/next.out"; }
  if wait_for --while "$run" "$patience" "the next run to say that it waits for the build" next_waits; then
    line=$(grep "^vor: waiting for the build in " "$scratch/next.out")
    echo "the next run said: $line"
    [[ $line == *"(pid $build_pid: ninja "* ]] || say_fail "the next run did not name the build (pid $build_pid): $line"
    # No program of the install starts while it waits (its own bus may run
    # already: it starts first of all).
    for pid in $(started_by_runs "$demo"); do
      runs_in_demo "$pid" && say_fail "the next run started, while it waited for the build:$(describe $pid)"
    done
  else
    say_fail "the next run did not say that it waits for the build left by the KILLed run"
  fi
  go
  wait_for "$patience" "the build to end once it may" ended "$build_pid" || true
  build_pid=
  status=0
  wait "$run" || status=$?
  run=
  trap - EXIT
  expect_up "$scratch/next.out" "$status" "$demo" "the next run"
  left=$(started_by_runs "$demo")
  [ -z "$left" ] || { say_fail "the runs left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  [ "$fail" = 0 ] || exit 1
  echo "ok: the next run waited for the build a KILLed run left, naming it, and came up whole"
  exit 0
fi

if [ "$mode" = test ]; then
  # ---- test: ctest runs without the build lock ------------------------------
  go
  cat >"$tools/ctest" <<EOF
#!/bin/sh
if flock -n "$build/vor-build.lock" true; then echo "ctest: the build lock is free"; else echo "ctest: the build lock is held"; fi
EOF
  chmod +x "$tools/ctest"
  status=0
  env PATH="$tools:$PATH" VOR_BUILD_DIR="$build" "$src/vor" test >"$scratch/test.out" 2>&1 </dev/null || status=$?
  echo "--- ./vor test said (status $status):"; cat "$scratch/test.out"
  [ "$status" = 0 ] || say_fail "./vor test ended with $status"
  [ "$(link_begun)" = 1 ] || say_fail "./vor test did not build (links begun: $(link_begun))"
  grep -qx "ctest: the build lock is free" "$scratch/test.out" || say_fail "./vor test held the build lock while ctest ran"
  [ "$fail" = 0 ] || exit 1
  echo "ok: ./vor test built, then ran ctest without the build lock"
  exit 0
fi

if [ "$mode" = unopened ]; then
  # ---- unopened: an install that cannot open the build's lock -------------
  go
  lock=$build/vor-build.lock
  # A build holds the lock meanwhile.
  exec {held}>>"$lock"
  flock -x "$held"
  chmod 000 "$lock"
  as_other=()
  target=$scratch/install
  if [ "$(id -u)" = 0 ]; then
    # Root opens any file: the install runs as nobody, who may reach the
    # build and make the install folder.
    chmod go+rx "$scratch"
    mkdir -p "$scratch/others"
    chown 65534:65534 "$scratch/others"
    target=$scratch/others/install
    as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$scratch/others")
  fi
  status=0
  "${as_other[@]}" env VOR_BUILD_DIR="$build" "$src/vor" setup "$target" >"$scratch/out" 2>&1 </dev/null || status=$?
  echo "--- ./vor setup by a user who cannot open $lock said (status $status):"; cat "$scratch/out"
  [ "$status" = 1 ] || say_fail "the setup ended with $status, not 1"
  [ "$(wc -l <"$scratch/out")" = 1 ] && grep -q "^vor: cannot open $lock, which " "$scratch/out" ||
    say_fail "the setup did not say on one line that it cannot open $lock"
  grep -q "ready" "$scratch/out" && say_fail "the setup said the install is ready while a build held the lock"
  [ -e "$target" ] && say_fail "the setup made $target while a build held the lock"
  exec {held}>&-
  [ "$fail" = 0 ] || exit 1
  echo "ok: a setup that cannot open the build's lock said so on one line, ended with 1 and installed nothing"
  exit 0
fi

# ---- missing: setup from a build that lacks what an install holds -----------
go
# Each case: the command, what the build lacks, and whether the folder
# holds an install already (made before the build lost the program).
cases="setup|Pelkin|new
setup|libYol.so|installed
run|Quorrel|installed"
while IFS='|' read -r command lacks folder; do
  what="./vor $command with $lacks missing from the build (folder: $folder)"
  target=$scratch/$command-$lacks
  [ "$command" = run ] && target=$demo
  rm -rf "$target"
  if [ "$folder" = installed ]; then
    if [ "$command" = run ]; then
      make_demo_install
    else
      VOR_BUILD_DIR=$build "$src/vor" setup "$target" >"$scratch/setup.out" 2>&1 ||
        { echo "FAIL: the first install for $what failed:"; cat "$scratch/setup.out"; exit 1; }
    fi
  fi
  # The install's files as they were (run.lock says which run holds the
  # demo, and a refused run writes its pid there too).
  files() { (cd "$target" && find . -type f ! -name run.lock -printf '%p %i %s %T@\n' | sort); }
  [ ! -e "$target" ] || before=$(files)
  rm "$build/vor/Bin/$lacks"
  status=0
  if [ "$command" = run ]; then
    "${run_env[@]}" VOR_RUN_NO_WINDOW=1 "$src/vor" run >"$scratch/out" 2>&1 </dev/null || status=$?
  else
    VOR_BUILD_DIR=$build "$src/vor" setup "$target" >"$scratch/out" 2>&1 </dev/null || status=$?
  fi
  echo "--- $what said (status $status):"; cat "$scratch/out"
  [ "$status" = 1 ] || say_fail "$what ended with $status, not 1"
  [ "$(grep -c "$lacks" "$scratch/out")" = 1 ] && grep -q "^vor: the build has no $lacks " "$scratch/out" ||
    say_fail "$what did not say on one line that the build has no $lacks"
  grep -q "ready" "$scratch/out" && say_fail "$what said the install is ready"
  if [ "$folder" = new ]; then
    [ -e "$target" ] && say_fail "$what made $target"
  else
    now=$(files)
    [ "$now" = "$before" ] || say_fail "$what changed the install: $(diff <(echo "$before") <(echo "$now") | head -5)"
  fi
  left=$(started_by_runs "$demo")
  [ -z "$left" ] || { say_fail "$what left running:$(describe $left)"; kill -KILL $left 2>/dev/null || true; }
  cp -l "$real/vor/Bin/$lacks" "$build/vor/Bin/" 2>/dev/null || cp "$real/vor/Bin/$lacks" "$build/vor/Bin/"
done <<<"$cases"
[ "$fail" = 0 ] || exit 1
echo "ok: setup and run from a build that lacks a program or library said which, ended with 1 and changed nothing"
