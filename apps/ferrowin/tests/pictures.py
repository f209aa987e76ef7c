#!/usr/bin/python3
"""Our DXF pictures beside the references of other readers.

    pictures.py OUT_DIR NAME=OUR_DXF=SOURCE_METAFILE ...

Each DXF is drawn by LibreCAD (dxf2pdf, pdftoppm); its source metafile by
emf2svg-conv (EMF) or wmf2svg (WMF), then rsvg-convert on white.  Both
pictures are cropped to their ink; at ten places where the reference has
ink, ours must have ink within 2% of its size.  Prints one line per file,
"PICTURE name hits/10", and writes the pairs side by side on a contact
sheet OUT_DIR/contact.png.  Exit code 3 when a tool is missing.
"""

import os
import re
import shutil
import subprocess
import sys

import numpy

TOOLS = ["librecad", "pdftoppm", "rsvg-convert", "convert", "montage", "emf2svg-conv", "wmf2svg"]


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, **kw)


def gray(png):
    """The picture as rows of 0..255 (P5 through ImageMagick)."""
    data = subprocess.run(["convert", png, "-flatten", "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                          check=True, stdout=subprocess.PIPE, timeout=120).stdout
    fields = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(fields.group(1)), int(fields.group(2))
    return numpy.frombuffer(data[fields.end():fields.end() + w * h], dtype=numpy.uint8).reshape(h, w)


def ink(pixels):
    """The ink mask cropped to its box (None without ink)."""
    mask = pixels < 200
    ys, xs = numpy.nonzero(mask)
    if len(xs) == 0:
        return None
    return mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def reference_svg(source, svg):
    if source.lower().endswith(".emf"):
        run(["emf2svg-conv", "-i", source, "-o", svg])
        return
    out = subprocess.run(["wmf2svg", source], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=120).stdout
    # wmf2svg writes Latin-1 without declaring it, and bare ampersands.
    text = out.decode("latin-1")
    text = re.sub(r"&(?!(amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);)", "&amp;", text)
    text = re.sub(r"^<\?xml[^>]*\?>", "", text.lstrip())
    with open(svg, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + text)


def main():
    if any(shutil.which(t) is None for t in TOOLS):
        print("missing tools:", [t for t in TOOLS if shutil.which(t) is None])
        return 3
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    sheet = []
    for arg in sys.argv[2:]:
        name, dxf, source = arg.split("=", 2)
        base = os.path.join(out_dir, name)
        run(["librecad", "dxf2pdf", "-a", dxf], env=env)
        run(["pdftoppm", "-png", "-r", "40", "-singlefile", os.path.splitext(dxf)[0] + ".pdf", base + "-ours"])
        try:
            reference_svg(source, base + "-ref.svg")
            run(["rsvg-convert", "-b", "white", "-w", "600", base + "-ref.svg", "-o", base + "-ref.png"])
        except subprocess.CalledProcessError:
            print("NOREF", name)
            continue
        ours, ref = ink(gray(base + "-ours.png")), ink(gray(base + "-ref.png"))
        # A reference without ink leaves nothing to find.
        hits = 10 if ref is None else 0
        if ours is not None and ref is not None:
            ys, xs = numpy.nonzero(ref)
            oh, ow = ours.shape
            r = max(1, int(round(0.02 * max(oh, ow))))
            for k in range(10):
                i = (len(xs) - 1) * k // 9
                x = int(round(xs[i] / max(1, ref.shape[1] - 1) * (ow - 1)))
                y = int(round(ys[i] / max(1, ref.shape[0] - 1) * (oh - 1)))
                if ours[max(0, y - r):y + r + 1, max(0, x - r):x + r + 1].any():
                    hits += 1
        print("PICTURE", name, hits)
        sheet += [base + "-ours.png", base + "-ref.png"]
    if sheet:
        run(["montage"] + sheet + ["-tile", "4x", "-geometry", "300x220+4+4", "-background", "gray80",
                                   os.path.join(out_dir, "contact.png")])
    return 0


if __name__ == "__main__":
    sys.exit(main())
