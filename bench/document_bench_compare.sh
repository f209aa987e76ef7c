#!/bin/bash
# Builds the large drawing of BM_LargeDrawingBuildAndLoad with our library
# and with ezdxf, one after the other on one core, and prints the figures
# side by side: build + load time, heap (ours) or resident memory (ezdxf)
# kept per entity, and peak resident memory from /usr/bin/time.
#
# Usage: bench/document_bench_compare.sh <build dir with document_bench> [lines] [core]
#   lines defaults to 1000000, core to 0.
set -euo pipefail
build=${1:?usage: $0 <build dir> [lines] [core]}
lines=${2:-1000000}
core=${3:-0}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

taskset -c "$core" /usr/bin/time -v "$build/bench/document_bench" \
  --benchmark_filter="BM_LargeDrawingBuildAndLoad/$lines/" >"$out/ours.txt" 2>"$out/ours.time"
taskset -c "$core" /usr/bin/time -v /usr/bin/python3 "$here/document_bench_ezdxf.py" "$lines" \
  >"$out/ezdxf.txt" 2>"$out/ezdxf.time"

field() { grep -o "$1=[0-9.k]*" "$2" | head -1 | cut -d= -f2; }
kilo() { case "$1" in *k) awk -v v="${1%k}" 'BEGIN { print v * 1000 }' ;; *) echo "$1" ;; esac; }
rss() { awk '/Maximum resident set size/ { printf "%.0f", $6 / 1024 }' "$1"; }

build_ns=$(kilo "$(field build_ns_per_entity "$out/ours.txt")")
load_s=$(kilo "$(field load_s "$out/ours.txt")")
entities=$(awk -v l="$lines" 'BEGIN { print l + 2 * int(l / 10) }')
ours_s=$(awk -v b="$build_ns" -v l="$load_s" -v n="$entities" 'BEGIN { printf "%.2f", b * n / 1e9 + l }')
ours_kept=$(kilo "$(field kept_bytes_per_entity "$out/ours.txt")")
ezdxf_s=$(field build_s "$out/ezdxf.txt")
ezdxf_kept=$(field kept_bytes_per_entity "$out/ezdxf.txt")

echo "entities: $entities (core $core)"
printf '| %-32s | %12s | %12s |\n' "" "ours" "ezdxf"
printf '| %-32s | %12s | %12s |\n' "build + load, s (one core)" "$ours_s" "$ezdxf_s"
printf '| %-32s | %12.0f | %12.0f |\n' "memory kept per entity, B" "$ours_kept" "$ezdxf_kept"
printf '| %-32s | %12s | %12s |\n' "peak resident memory, MiB" "$(rss "$out/ours.time")" "$(rss "$out/ezdxf.time")"
