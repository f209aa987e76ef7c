#!/usr/bin/env bash
# Times whole processes side by side, as a user runs them (one process per
# drawing, started, loaded, ended), with hyperfine, and sets the in-process
# load times of load_bench beside them.
#
#   bench/process_compare.sh [BUILD_DIR]      (default build-bench)
#
# BUILD_DIR is a release tree with the benchmarks:
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD_BUILD_BENCH=ON
#   ninja -C build-bench qd_load load_bench
#
# Processes (bench/qd_load.cpp): a drawing without entities (written first
# by qd_load itself), example_2000.dwg, every other drawing given in
# QD_COMPARE_FILES (blank-separated paths), and the benchmark drawing of 60
# solids meshed and as wireframes.  QD_COMPARE_WITH may name another
# reader's command; it then runs on the same DWG files in the same hyperfine
# run (the file's path is appended to it), e.g.
#   QD_COMPARE_WITH="some-reader --quiet" bench/process_compare.sh
#
# Printed: per process the mean wall time, the mean CPU time (user +
# system) and the peak resident size; then the figures the library is held
# to: a process that opens example_2000.dwg against the load inside a
# running process (at most 1.5 times its CPU), the process of the empty
# drawing (a few milliseconds), and the solid drawing meshed against its
# wireframe load (at most 3 times, under 40 MB).  The machine may be busy:
# read the ratios of one run, not the times.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
LOAD="$BUILD/bench/qd_load"
BENCH="$BUILD/bench/load_bench"
DATA=$(cd ../shared/testdata/dwg && pwd)
for Tool in hyperfine python3; do
  command -v "$Tool" >/dev/null || { echo "$Tool is missing (./setup.sh --deps installs it)" >&2; exit 1; }
done
[ -x "$LOAD" ] && [ -x "$BENCH" ] || { echo "build qd_load and load_bench in $BUILD first" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
"$LOAD" --write-empty "$TMP/empty.dwg"

FILES=("$DATA/example_2000.dwg")
for F in ${QD_COMPARE_FILES:-}; do FILES+=("$F"); done

ARGS=(-N --warmup 3 --min-runs 10 --export-json "$TMP/processes.json" --style basic)
ARGS+=(-n "empty drawing" "$LOAD $TMP/empty.dwg")
for F in "${FILES[@]}"; do
  ARGS+=(-n "$(basename "$F")" "$LOAD $F")
  if [ -n "${QD_COMPARE_WITH:-}" ]; then
    ARGS+=(-n "$(basename "$F") (other reader)" "$QD_COMPARE_WITH $F")
  fi
done
ARGS+=(-n "60 solids meshed" "$LOAD --solids 60")
ARGS+=(-n "60 solids wireframe" "$LOAD --solids 60 --no-mesh")
hyperfine "${ARGS[@]}" >/dev/null

# Peak resident size of each process, one run each.
: > "$TMP/peaks.txt"
peak() { /usr/bin/time -f "%M" -o "$TMP/peak" "$@" >/dev/null 2>&1 || true; echo "$(cat "$TMP/peak" | tail -1)" >> "$TMP/peaks.txt"; }
peak "$LOAD" "$TMP/empty.dwg"
for F in "${FILES[@]}"; do
  peak "$LOAD" "$F"
  if [ -n "${QD_COMPARE_WITH:-}" ]; then peak $QD_COMPARE_WITH "$F"; fi
done
peak "$LOAD" --solids 60
peak "$LOAD" --solids 60 --no-mesh

# The same loads inside one running process.
"$BENCH" --benchmark_filter='BM_LoadFile/example_2000.dwg$|BM_Solids' --benchmark_min_time=0.5 \
  --benchmark_format=json > "$TMP/inprocess.json" 2>/dev/null

python3 - "$TMP/processes.json" "$TMP/peaks.txt" "$TMP/inprocess.json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
peaks = [int(x) for x in open(sys.argv[2]).read().split()]
bench = {b["name"]: b for b in json.load(open(sys.argv[3]))["benchmarks"]}
def ms(b, key):  # a benchmark's time in ms
    f = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b[key] * f
print(f"{'process':42} {'wall ms':>9} {'CPU ms':>9} {'peak MB':>8}")
cpu = {}
for r, p in zip(runs, peaks):
    c = 1000 * (r["user"] + r["system"])
    cpu[r["command"]] = c
    print(f"{r['command']:42} {1000 * r['mean']:9.1f} {c:9.1f} {p / 1024:8.1f}")
print()
load = bench.get("BM_LoadFile/example_2000.dwg")
if load:
    inproc = ms(load, "cpu_time")
    print(f"example_2000.dwg loaded in a running process: {inproc:.1f} ms CPU")
    print(f"  whole process / in-process load: {cpu['example_2000.dwg'] / inproc:.2f} (at most 1.5)")
print(f"empty drawing, whole process: {cpu['empty drawing']:.1f} ms CPU (a few ms)")
mesh, wire = bench.get("BM_Solids/mesh:1"), bench.get("BM_Solids/mesh:0")
if mesh and wire:
    print(f"60 solids in a running process: meshed {ms(mesh, 'cpu_time'):.1f} ms, wireframe "
          f"{ms(wire, 'cpu_time'):.1f} ms: {ms(mesh, 'cpu_time') / ms(wire, 'cpu_time'):.2f} (at most 3)")
print(f"60 solids, whole processes: meshed / wireframe "
      f"{cpu['60 solids meshed'] / cpu['60 solids wireframe']:.2f}; "
      f"peak {peaks[-2] / 1024:.1f} MB meshed (under 40)")
for r in runs:
    if r["command"].endswith("(other reader)"):
        ours = r["command"][: -len(" (other reader)")]
        print(f"{ours}: ours / other reader, whole process CPU {cpu[ours] / cpu[r['command']]:.2f}, "
              f"wall {[x for x in runs if x['command'] == ours][0]['mean'] / r['mean']:.2f}")
EOF
