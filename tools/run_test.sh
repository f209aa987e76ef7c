#!/usr/bin/env bash
# Runs one test program (the rest of the command line) for CTest, passing on
# its output and its exit status.
#
# Under the sanitizers, LeakSanitizer looks for leaks at the program's exit
# from a thread of its own that stops the program and reads its memory.  On
# rare occasions that thread itself crashes inside the sanitizer runtime
# ("Tracer caught signal"), after the tests have run and before any leak is
# known: the run then says nothing about our code.  Only in that case, and
# only when no test failed and no sanitizer reported an error (in the program
# or in a child process it started), the program runs once more, and the
# second run's result counts.  Any other failure (a test, a sanitizer report,
# a leak found, a crash of the program's own threads) counts at once.  The
# checks match anywhere in a line, since coloured output puts escape codes and
# a child's report puts its process number first.
set -uo pipefail

output=$(mktemp "${TMPDIR:-/tmp}/qd-test.XXXXXX")
trap 'rm -f "$output"' EXIT

run() {
  "$@" 2>&1 | tee "$output"
  return "${PIPESTATUS[0]}"
}

run "$@"
status=$?
if [[ $status -ne 0 ]] &&
   grep -q '^Tracer caught signal' "$output" &&
   grep -q 'LeakSanitizer has encountered a fatal error' "$output" &&
   ! grep -q '\[  FAILED  \]' "$output" &&
   ! grep -q 'ERROR: [A-Za-z]*Sanitizer' "$output" &&
   ! grep -q 'runtime error:' "$output"; then
  echo "run_test.sh: LeakSanitizer's own thread crashed at exit; running the program once more"
  run "$@"
  status=$?
fi
exit "$status"
