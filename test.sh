#!/usr/bin/env bash
# Runs every test of the project under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run).
# Installs missing packages first, so it also works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --deps

JOBS=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_SANITIZE=ON
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=report_objects=1
# The font layer keeps its cache files (the font index) in the build tree,
# not in the user's cache folder.
export XDG_CACHE_HOME="$PWD/build-test/test-cache"
# The program's tests run headless: its window tests on Qt's offscreen
# platform (set by each test), its smoke test on a virtual X display.
ctest --test-dir build-test --output-on-failure -j "$JOBS" "$@"
