#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it on its seed corpus.
#
#   fuzz/run.sh <target> [seconds] [extra libFuzzer options...]
#   fuzz/run.sh bmp_fuzz 300
#
# The build goes to build-fuzz (QD_FUZZ_BUILD_DIR overrides it).  New inputs
# found are kept in <build>/fuzz-corpus/<target>, crashing inputs in
# <build>/fuzz-artifacts/; the seed corpus in fuzz/corpus/<target> is only
# read.  The exit status is libFuzzer's: non-zero when it found a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: fuzz/run.sh <target> [seconds] [libFuzzer options...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
build=${QD_FUZZ_BUILD_DIR:-build-fuzz}

# clang and its libFuzzer runtime are needed only here, not by the build.
for p in clang libclang-rt-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
    break
  fi
done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQD_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target "$target"

seeds=fuzz/corpus/$target
work=$build/fuzz-corpus/$target
artifacts=$build/fuzz-artifacts
mkdir -p "$work" "$artifacts"
[ -d "$seeds" ] || { echo "no seed corpus $seeds" >&2; exit 2; }

# Undefined behaviour stops the run like a crash (the fuzz build lets UBSan
# recover otherwise).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

exec "$build/fuzz/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/$target-" "$@" "$work" "$seeds"
