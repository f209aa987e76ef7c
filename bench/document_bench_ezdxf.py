#!/usr/bin/python3
"""The large drawing of bench/document_bench.cpp built with ezdxf.

Builds, in one ezdxf document, what BM_LargeDrawingBuildAndLoad builds:
L lines on a 1000 x (L / 1000) grid, L / 10 circles and L / 10 open
light-weight polylines of 20 vertices, each vertex with a bulge of +-0.4.
ezdxf keeps the definitions only (no flattened points), so its figure is
the build alone.  Prints the build time, the resident memory the document
keeps per entity and the peak resident memory of the process, in the same
units as the benchmark's counters.

Run: /usr/bin/python3 bench/document_bench_ezdxf.py [L]   (L = 1000000)
For the side-by-side run see bench/document_bench_compare.sh.
"""

import resource
import sys
import time

import ezdxf

POLYLINE_VERTICES = 20


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def build(msp, lines):
    for i in range(lines):
        x, y = float(i % 1000), float(i // 1000)
        msp.add_line((x, y, 0), (x + 0.5, y + 0.25, 0))
    for i in range(lines // 10):
        msp.add_circle((float(i % 300) * 3, float(i // 300) * 3, 0), 1.0 + float(i % 7) * 0.1)
    for i in range(lines // 10):
        x0, y0 = float(i % 100) * 50, float(i // 100) * 5
        points = [(x0 + k * 2.0, y0 + (k & 1), 0.4 if k % 2 == 0 else -0.4) for k in range(POLYLINE_VERTICES)]
        msp.add_lwpolyline(points, format="xyb")


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    entities = lines + 2 * (lines // 10)
    doc = ezdxf.new()
    msp = doc.modelspace()
    before = resident_bytes()
    t0 = time.perf_counter()
    build(msp, lines)
    seconds = time.perf_counter() - t0
    kept = resident_bytes() - before
    assert len(msp) == entities
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"ezdxf {ezdxf.__version__}: entities={entities} build_s={seconds:.3f} "
          f"build_ns_per_entity={seconds * 1e9 / entities:.1f} "
          f"kept_bytes_per_entity={kept / entities:.1f} peak_rss_mb={peak_mb:.1f}")


if __name__ == "__main__":
    main()
