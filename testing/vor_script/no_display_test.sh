#!/usr/bin/env bash
# Every window program, and every program the bus starts for a client
# ("-Embedding"), started on the X platform with no display it can reach:
# DISPLAY naming a display no X server serves, and DISPLAY not set. Each
# must say so in one line on standard error, naming the display, and end
# with status 1: never by an abort (134, or any signal) or a core. A few of
# them are started as well on platforms that cannot start (a compositor's
# with no compositor, one with no display device, one that does not exist):
# one line naming the platform, status 1, no core. Every one is started on
# a platform that starts but finds no screen (the framebuffer platform with
# a framebuffer device that does not exist), and with only WAYLAND_DISPLAY
# set: one line each, saying what is true, status 1, no core.
# Usage: no_display_test.sh SOURCE_DIR BUILD_DIR (inside testing/vor-test-env).
set -eu
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
bin=${VOR_BIN_DIR:?run inside testing/vor-test-env --bin}
. "$(dirname "$0")/demo_run_lib.sh"

# A display number nothing serves: no lock file, no socket in the file
# system or in the abstract namespace.
number=
for n in $(seq 907 999); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  if command -v ss >/dev/null && ss -xl 2>/dev/null | grep -qF "/tmp/.X11-unix/X$n "; then continue; fi
  number=$n
  break
done
[ -n "$number" ] || { echo "FAIL: no free display number"; exit 1; }
work=$scratch/work
mkdir -p "$work"

# program | its arguments
table=$(cat <<'TABLE'
Ostran|
Ostran|-Embedding
Malvor|
Malvor|-Embedding
Pemblow|1:300
Nissel|
Nissel|-Embedding
Brimso|1:200
Pelkin|1:201
Tolvane|1:202
Lyr1|1:100
Lyr2|1:101
Quorrel|1:400
Drovik|
Drovik|-Embedding
Zandorkeys|
Zandorkeys|-Embedding
Lyr1Config|
Lyr1Config|-Embedding
Hoxley|-Embedding
Harrox|
Welkam|
TABLE
)

# The platforms that cannot start, and the programs of the table started on
# each.
platforms="wayland eglfs no-such-platform"
on_platforms=" Brimso Nissel Malvor Drovik "

runs=0
for display in ":$number" unset wayland-only no-screen $platforms; do
  while IFS='|' read -r program args; do
    [ -z "$program" ] && continue
    platform=xcb
    case $display in
      unset)
        said="$program: cannot open a display: DISPLAY is not set"
        where=(env -u WAYLAND_DISPLAY -u DISPLAY) ;;
      wayland-only)
        said="$program: cannot open a display: DISPLAY is not set (the program draws through X; WAYLAND_DISPLAY alone is not used)"
        where=(env -u DISPLAY WAYLAND_DISPLAY=wayland-"$number") ;;
      no-screen)
        platform="linuxfb:fb=$work/no-such-framebuffer"
        # The cause after it is the platform's own word.
        said="$program: cannot show a window on the display platform \"linuxfb\": "
        where=(env -u WAYLAND_DISPLAY -u DISPLAY) ;;
      :*)
        said="$program: cannot open display \"$display\""
        where=(env -u WAYLAND_DISPLAY DISPLAY="$display") ;;
      *)
        [[ $on_platforms == *" $program "* ]] || continue
        platform=$display
        # The cause after it is the platform's own (not installed, no
        # device ...), which differs from machine to machine.
        said="$program: cannot start the display platform \"$platform\": "
        where=(env -u WAYLAND_DISPLAY -u DISPLAY) ;;
    esac
    status=0
    # Each start is bounded (`patience`; KILL 5 s after its TERM), so that
    # one that hangs is named.
    # shellcheck disable=SC2086  # the arguments split as the table gives them
    (cd "$work" && { ulimit -c unlimited 2>/dev/null || true; }
     exec timeout -k 5 "$patience" "${where[@]}" QT_QPA_PLATFORM="$platform" "$bin/$program" $args) \
      >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    runs=$((runs + 1))
    if [ "$display" = wayland-only ]; then case=("$program" $args "with only WAYLAND_DISPLAY set")
    elif [ "$platform" = xcb ]; then case=("$program" $args "with DISPLAY $display"); else case=("$program" $args "on $platform"); fi
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
      say_fail "${case[*]}: still ran $patience s after its start (ended by the test)"
      continue
    fi
    [ "$status" = 1 ] || say_fail "${case[*]}: exit $status (1 expected$([ "$status" -gt 128 ] && echo ", signal $((status - 128))"))"
    err=$(cat "$scratch/err")
    if [ "$platform" = xcb ] && [ "$err" != "$said" ]; then
      say_fail "${case[*]}: its standard error is not the one line '$said':"
      sed 's/^/    /' "$scratch/err" | head -8
    elif [ "$platform" != xcb ] && { [[ $err != "$said"?* ]] || [ "$(wc -l <"$scratch/err")" != 1 ]; }; then
      say_fail "${case[*]}: its standard error is not one line starting '$said':"
      sed 's/^/    /' "$scratch/err" | head -8
    fi
    [ ! -s "$scratch/out" ] || say_fail "${case[*]}: wrote to standard output: $(head -3 "$scratch/out")"
  done <<<"$table"
done
cores=$(find "$work" -maxdepth 1 -name 'core*' | head -3)
[ -z "$cores" ] || say_fail "core files were left: $cores"

[ "$fail" = 0 ] || exit 1
echo "ok: $runs starts without a reachable display or platform each said so in one line and ended with status 1"
