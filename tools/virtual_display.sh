# Sourced by the scripts that run programs on a virtual X display.
#
#   on_virtual_display <width>x<height>x<depth> <command> [args...]
#
# runs the command under xvfb-run on a display of its own.  When many such
# runs start together (tests run in parallel), now and then a server does
# not start or a program cannot connect to the server just started for it
# ("could not connect to display"); such a run is made again, up to five
# times, each time on a display number taken at random from a wide range.
on_virtual_display() {
  local screen=$1
  shift
  local err rc=1 n
  err=$(mktemp)
  for _ in 1 2 3 4 5; do
    n=$(( 100 + (RANDOM * 32768 + RANDOM) % 30000 ))
    [ -e "/tmp/.X$n-lock" ] && continue
    xvfb-run -n "$n" -s "-screen 0 $screen" "$@" 2>"$err"
    rc=$?
    cat "$err" >&2
    grep -q -e "Xvfb failed to start" -e "could not connect to display" "$err" || break
    sleep 1
  done
  rm -f "$err"
  return $rc
}
