# Sourced by the scripts that run programs on a virtual X display.
#
#   on_virtual_display <width>x<height>x<depth> <command> [args...]
#
# runs the command under xvfb-run on a display of its own.  When many such
# runs start together (tests run in parallel), now and then a server does
# not start or a program cannot connect to the server just started for it
# ("could not connect to display" in the run's error output); such a run is
# made again, up to five times, each time on a display number taken at
# random from a wide range.  A number whose lock file another server holds
# is passed over before the run, without using up one of the five.
# QD_X_LOCK_DIR names the folder of the servers' lock files (/tmp; tests
# name a folder of their own).
on_virtual_display() {
  local screen=$1
  shift
  local err rc=1 n locks=${QD_X_LOCK_DIR:-/tmp}
  err=$(mktemp)
  for _ in 1 2 3 4 5; do
    for _ in $(seq 1 1000); do
      n=$(( 100 + (RANDOM * 32768 + RANDOM) % 30000 ))
      [ -e "$locks/.X$n-lock" ] || break
    done
    xvfb-run -n "$n" -s "-screen 0 $screen" "$@" 2>"$err"
    rc=$?
    cat "$err" >&2
    grep -q -e "Xvfb failed to start" -e "could not connect to display" "$err" || break
    sleep 1
  done
  rm -f "$err"
  return $rc
}
