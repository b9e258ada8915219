#!/usr/bin/env bash
# Every window program, and every program the bus starts for a client
# ("-Embedding"), started with a display or platform it cannot use, one
# kind of display a run (KIND):
#   unserved      DISPLAY naming a display no X server serves
#   unset         DISPLAY not set
#   wayland-only  only WAYLAND_DISPLAY set
#   no-screen     a platform that starts but finds no screen (the
#                 framebuffer platform with a framebuffer device that does
#                 not exist)
#   platforms     a few of them on platforms that cannot start (a
#                 compositor's with no compositor, one with no display
#                 device, one that does not exist)
# Each must say so in one line on standard error, naming the display or the
# platform and saying what is true, and end with status 1: never by an
# abort (134, or any signal) or a core.
# Usage: no_display_test.sh SOURCE_DIR BUILD_DIR KIND (inside
# testing/vor-test-env).
set -eu
scratch=${VOR_TEST_SCRATCH:?run inside testing/vor-test-env}
bin=${VOR_BIN_DIR:?run inside testing/vor-test-env --bin}
build=${2:?usage: no_display_test.sh SOURCE_DIR BUILD_DIR KIND}
kind=${3:?usage: no_display_test.sh SOURCE_DIR BUILD_DIR KIND}
. "$(dirname "$0")/demo_run_lib.sh"
. "$(dirname "$0")/window_programs.sh"
check_window_programs "$build"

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

# program | its arguments: each window program on a row of a list, and
# each that serves classes as the bus starts it.
table=$(while IFS='|' read -r program row _ serves; do
          echo "$program|$row"
          [ "$serves" != serves ] || echo "$program|-Embedding"
        done <<<"$window_programs")

# The platforms that cannot start, and the programs of the table started on
# each.
platforms="wayland eglfs no-such-platform"
on_platforms=" Brimso Nissel Malvor Drovik "
case $kind in
  unserved) displays=":$number" ;;
  unset | wayland-only | no-screen) displays=$kind ;;
  platforms) displays=$platforms ;;
  *) echo "FAIL: no kind of display '$kind' (unserved, unset, wayland-only, no-screen, platforms)"; exit 1 ;;
esac

runs=0
left_out=0
for display in $displays; do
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
    # The starts the test's time-out has no room for are said, not tried.
    if [ "$(time_left)" -le 10 ]; then
      left_out=$((left_out + 1))
      continue
    fi
    status=0
    # Each start is bounded by what is left of the test's time-out (KILL 5 s
    # after its TERM), so that one that hangs is named.
    patience=$(($(time_left) - 5))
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
[ "$left_out" = 0 ] ||
  say_fail "$left_out starts were not tried: the test's time-out (${VOR_TEST_TIME_OUT:-120} s, less the clean-up's) ran out after $runs"
cores=$(find "$work" -maxdepth 1 -name 'core*' | head -3)
[ -z "$cores" ] || say_fail "core files were left: $cores"

[ "$fail" = 0 ] || exit 1
echo "ok ($kind): $runs starts without a reachable display or platform each said so in one line and ended with status 1"
