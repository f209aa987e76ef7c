#!/usr/bin/env bash
# Checks tools/run_test.sh (given as $1): a program is run once more only when
# LeakSanitizer's own thread crashed at exit, no test failed and no process
# reported a sanitizer error; the output of every run is passed on and the
# last run's exit status counts.
set -uo pipefail
runner=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

tracer='[  PASSED  ] 3 tests.
Tracer caught signal 11: addr=0x1aed0 pc=0x7fd0c68e80f0 sp=0x7fd0be008d10
==27901==LeakSanitizer has encountered a fatal error.'
failed_and_tracer='[  FAILED  ] Suite.Case
Tracer caught signal 11: addr=0x10 pc=0x20 sp=0x30
==1==LeakSanitizer has encountered a fatal error.'
leak='==1==ERROR: LeakSanitizer: detected memory leaks'
passed='[  PASSED  ] 3 tests.'
# GTEST_COLOR=yes puts an escape code before the failure line.
coloured_failure_and_tracer=$'\e[0;31m[  FAILED  ] \e[mSuite.Case
Tracer caught signal 11: addr=0x10 pc=0x20 sp=0x30
==1==LeakSanitizer has encountered a fatal error.'
# A child process the test started found an error, the test itself passed.
child_report_and_tracer='==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011
[  PASSED  ] 3 tests.
Tracer caught signal 11: addr=0x10 pc=0x20 sp=0x30
==1==LeakSanitizer has encountered a fatal error.'
child_ub_and_tracer='src/a.cpp:10:5: runtime error: signed integer overflow
[  PASSED  ] 3 tests.
Tracer caught signal 11: addr=0x10 pc=0x20 sp=0x30
==1==LeakSanitizer has encountered a fatal error.'

# A fake test program: its Nth start prints run_N's text and exits with
# code_N (the variables are set per case below).
fake() {
  cat > "$work/prog" <<PROG
#!/usr/bin/env bash
n=\$(( \$(cat "$work/count" 2>/dev/null || echo 0) + 1 ))
echo "\$n" > "$work/count"
case \$n in
  1) printf '%s\n' "$1"; exit $2 ;;
  2) printf '%s\n' "$3"; exit $4 ;;
  *) echo "started a third time"; exit 99 ;;
esac
PROG
  chmod +x "$work/prog"
  rm -f "$work/count"
}

failures=0
# name | first output | first code | second output | second code | expected code | expected starts
check() {
  local name=$1 out1=$2 code1=$3 out2=$4 code2=$5 want_code=$6 want_runs=$7
  fake "$out1" "$code1" "$out2" "$code2"
  local output status runs
  output=$(bash "$runner" "$work/prog")
  status=$?
  runs=$(cat "$work/count")
  if [[ $status -ne $want_code || $runs -ne $want_runs ]]; then
    echo "FAIL $name: exit $status after $runs start(s), expected exit $want_code after $want_runs"
    failures=$((failures + 1))
  elif ! grep -qF -- "$(head -n1 <<<"$out1")" <<<"$output"; then
    echo "FAIL $name: the first run's output was not passed on"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "a pass counts at once"                 "$passed" 0 "$passed" 0 0 1
check "a leak counts at once"                 "$leak" 1 "$passed" 0 1 1
check "a failed test with a checker crash"    "$failed_and_tracer" 1 "$passed" 0 1 1
check "a checker crash, then a pass"          "$tracer" 1 "$passed" 0 0 2
check "a checker crash, then a leak"          "$tracer" 1 "$leak" 1 1 2
check "a checker crash twice"                 "$tracer" 1 "$tracer" 1 1 2
check "a crash line without the fatal error"  "Tracer caught signal 11" 1 "$passed" 0 1 1
check "a coloured failed test with a crash"   "$coloured_failure_and_tracer" 1 "$passed" 0 1 1
check "a child's sanitizer report, a crash"   "$child_report_and_tracer" 1 "$passed" 0 1 1
check "a child's undefined behaviour, a crash" "$child_ub_and_tracer" 1 "$passed" 0 1 1

[[ $failures -eq 0 ]]
