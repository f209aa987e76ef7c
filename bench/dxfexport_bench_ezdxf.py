#!/usr/bin/python3
"""The drawing of bench/dxfexport_bench.cpp built with ezdxf, and its saveas timed.

250,000 each of LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a
1000 x 1000 grid, saved as AC1015.  Prints the save time, the file size and
MB/s in the figures of the benchmark (build time apart).

Run: /usr/bin/python3 bench/dxfexport_bench_ezdxf.py [per kind] [file]
"""

import os
import sys
import tempfile
import time

import ezdxf


def main():
    per_kind = int(sys.argv[1]) if len(sys.argv) > 1 else 250000
    path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "ezdxf_bench.dxf")
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for i in range(per_kind):
        x, y = (i % 500) * 2.0, (i // 500) * 2.0
        msp.add_line((x, y), (x + 0.8, y + 0.4))
        msp.add_circle((x + 1, y), 0.4)
        msp.add_arc((x, y + 1), 0.4, 15, 200)
        msp.add_lwpolyline([(x + 1.1, y + 1.1), (x + 1.9, y + 1.1), (x + 1.9, y + 1.9), (x + 1.1, y + 1.9)],
                           close=True)
    t0 = time.perf_counter()
    doc.saveas(path)
    seconds = time.perf_counter() - t0
    size = os.path.getsize(path)
    print("ezdxf saveas: %.2f s, %.1f MB, %.1f MB/s" % (seconds, size / 1e6, size / 1e6 / seconds))


if __name__ == "__main__":
    main()
