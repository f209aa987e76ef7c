#!/bin/bash
# The 1,000,000-entity grid drawing of pdfexport_bench saved as PDF by our
# writer and by LibreCAD's dxf2pdf (from the DXF file the bench writes of
# the same drawing), one after the other in one run, with the figures side
# by side: CPU seconds (user + system of every thread), wall seconds, file
# sizes and the ratios.  Ours is timed for the save of the drawing built in
# memory and for the load of the same drawing from DWG plus the save
# (LibreCAD's time includes reading its DXF file); the first and second
# raster draws of the drawing follow.  Both pages are then rendered by
# pdftoppm, whole at 100 dpi and a corner of the drawing at 1200 dpi, and
# compared: the share of inked pixels that the other picture does not ink
# within two pixels of the same place of the drawing.  The PDFs and PNGs stay in the output
# folder for people to look at; ours.pdf is the one saved from the DWG file
# (ours_saved.pdf the save of the drawing built in memory).
#
# Usage: bench/pdfexport_bench_compare.sh <build dir with bench/pdfexport_bench> [output folder]
set -euo pipefail
build=${1:?usage: $0 <build dir> [output folder]}
out=${2:-$(mktemp -d)}
mkdir -p "$out"
bench="$build/bench/pdfexport_bench"

# Ours: the save, the DWG load and save, the two draws.  Entities without
# a line weight are drawn as the thinnest lines, as LibreCAD prints them
# (ours draws them one point wide by default, which fills the dense grid).
QD_PDF_BENCH_HAIRLINES=1 QD_PDF_BENCH_DXF="$out/grid.dxf" QD_PDF_BENCH_PDF="$out/ours_saved.pdf" \
  QD_PDF_BENCH_DWG="$out/grid.dwg" QD_PDF_BENCH_DWG_PDF="$out/ours.pdf" QD_PDF_BENCH_PNG="$out/ours_raster.png" \
  "$bench" --benchmark_filter='BM_SavePDF/250000|BM_LoadDWGAndSavePDF|BM_FirstAndSecondDraw' \
  --benchmark_format=console >"$out/ours.txt" 2>&1
field() { grep "$1" "$out/ours.txt" | grep -o "$2=[0-9.e+-]*[kmMG]*" | head -1 | cut -d= -f2; }
num() { case "$1" in *k) awk -v v="${1%k}" 'BEGIN { print v * 1000 }' ;; *m) awk -v v="${1%m}" 'BEGIN { print v / 1000 }' ;; *) echo "$1" ;; esac; }
save_cpu=$(num "$(field BM_SavePDF/250000 save_cpu_s)")
save_wall=$(num "$(field BM_SavePDF/250000 save_s)")
dwg_cpu=$(num "$(field BM_LoadDWGAndSavePDF total_cpu_s)")
dwg_wall=$(num "$(field BM_LoadDWGAndSavePDF total_s)")
first=$(num "$(field BM_FirstAndSecondDraw first_s)")
second=$(num "$(field BM_FirstAndSecondDraw second_s)")

# LibreCAD: the same page (A4, 5 mm margins, the drawing fitted and centred).
# It names its file after the DXF file, beside it.
rm -f "$out/grid.pdf"
/usr/bin/time -f "%U %S %e" -o "$out/librecad.time" \
  xvfb-run -a librecad dxf2pdf -a -p 210x297 -f 5,5,5,5 "$out/grid.dxf" >"$out/librecad.txt" 2>&1
mv "$out/grid.pdf" "$out/librecad.pdf"
read -r lc_user lc_sys lc_wall <"$out/librecad.time"
lc_cpu=$(awk -v u="$lc_user" -v s="$lc_sys" 'BEGIN { print u + s }')

ours_size=$(stat -c %s "$out/ours.pdf")
lc_size=$(stat -c %s "$out/librecad.pdf")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "entities: 1000000 (output in $out)"
printf '| %-40s | %12s | %12s | %8s |\n' "" "ours" "LibreCAD" "ratio"
printf '| %-40s | %12.2f | %12.2f | %8s |\n' "PDF, CPU s (ours: save)" "$save_cpu" "$lc_cpu" "$(ratio "$save_cpu" "$lc_cpu")"
printf '| %-40s | %12.2f | %12.2f | %8s |\n' "PDF, CPU s (ours: DWG load + save)" "$dwg_cpu" "$lc_cpu" "$(ratio "$dwg_cpu" "$lc_cpu")"
printf '| %-40s | %12.2f | %12.2f | %8s |\n' "PDF, wall s (ours: save)" "$save_wall" "$lc_wall" "$(ratio "$save_wall" "$lc_wall")"
printf '| %-40s | %12.2f | %12.2f | %8s |\n' "PDF, wall s (ours: DWG load + save)" "$dwg_wall" "$lc_wall" "$(ratio "$dwg_wall" "$lc_wall")"
printf '| %-40s | %12.2f | %12.2f | %8s |\n' "file, MB" "$(awk -v s="$ours_size" 'BEGIN { print s / 1e6 }')" \
  "$(awk -v s="$lc_size" 'BEGIN { print s / 1e6 }')" "$(ratio "$ours_size" "$lc_size")"
printf '| %-40s | %12.2f | %12s | %8s |\n' "first raster draw (2000 x 1500), s" "$first" "" ""
printf '| %-40s | %12.2f | %12s | %8s |\n' "second raster draw, s" "$second" "" "$(ratio "$first" "$second")"

# The pictures.
for who in ours librecad; do
  pdftoppm -r 100 -singlefile "$out/$who.pdf" "$out/${who}_page"
  pdftoppm -r 100 -singlefile -png "$out/$who.pdf" "$out/${who}_page"
done
python3 - "$out" <<'EOF'
import subprocess, sys
out = sys.argv[1]

def read_ppm(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4][-w * h * 3:]

def inked(px, w, x, y):
    i = (y * w + x) * 3
    return 0 <= x < w and 0 <= i and i + 2 < len(px) and min(px[i], px[i + 1], px[i + 2]) < 200

def ink_box(w, h, px):
    xs, ys = [], []
    for y in range(0, h):
        row = [x for x in range(0, w) if inked(px, w, x, y)]
        if row:
            ys.append(y)
            xs += [row[0], row[-1]]
    return min(xs), min(ys), max(xs), max(ys)

def compare(a, b, near=2):
    # a and b: (w, h, px, box); the share of the inked pixels of each
    # that the other leaves white at the same place of the drawing.
    (wa, ha, pa, ba), (wb, hb, pb, bb) = a, b
    miss = total = 0
    for (w1, p1, b1), (w2, p2, b2) in (((wa, pa, ba), (wb, pb, bb)), ((wb, pb, bb), (wa, pa, ba))):
        for y in range(b1[1], b1[3] + 1):
            for x in range(b1[0], b1[2] + 1):
                if not inked(p1, w1, x, y):
                    continue
                total += 1
                u = b2[0] + (x - b1[0]) * (b2[2] - b2[0]) / max(1, b1[2] - b1[0])
                v = b2[1] + (y - b1[1]) * (b2[3] - b2[1]) / max(1, b1[3] - b1[1])
                # Within near pixels: the pictures are of two sizes, and a
                # hairline lands on one pixel or the next.
                if not any(inked(p2, w2, int(round(u)) + dx, int(round(v)) + dy)
                           for dx in range(-near, near + 1) for dy in range(-near, near + 1)):
                    miss += 1
    return 100.0 * miss / max(1, total)

pages = {}
for who in ('ours', 'librecad'):
    w, h, px = read_ppm(f'{out}/{who}_page.ppm')
    pages[who] = (w, h, px, ink_box(w, h, px))
print(f"page at 100 dpi: drawing {pages['ours'][3][2] - pages['ours'][3][0] + 1} x "
      f"{pages['ours'][3][3] - pages['ours'][3][1] + 1} px (ours), "
      f"{pages['librecad'][3][2] - pages['librecad'][3][0] + 1} x "
      f"{pages['librecad'][3][3] - pages['librecad'][3][1] + 1} px (LibreCAD); "
      f"inked here, white there within two pixels: {compare(pages['ours'], pages['librecad']):.1f} %")
# A corner of the drawing, 1/40 of its width, at the same scale in both
# pictures: LibreCAD's page at 1200 dpi, ours at the resolution that gives
# its drawing the same width in pixels (the pages' margins differ).
crops = {}
lc_box, our_box = pages['librecad'][3], pages['ours'][3]
scale = (lc_box[2] - lc_box[0] + 1) / (our_box[2] - our_box[0] + 1)
side = max(8, (lc_box[2] - lc_box[0]) // 40) * 12
for who, dpi in (('ours', 1200 * scale), ('librecad', 1200.0)):
    b = pages[who][3]
    k = dpi / 100
    for fmt in ([], ['-png']):
        subprocess.run(['pdftoppm', '-r', f'{dpi:.3f}', '-x', str(int(b[0] * k)), '-y', str(int(b[1] * k)), '-W',
                        str(side), '-H', str(side), '-singlefile'] + fmt + [f'{out}/{who}.pdf', f'{out}/{who}_corner'],
                       check=True)
    w, h, px = read_ppm(f'{out}/{who}_corner.ppm')
    crops[who] = (w, h, px, ink_box(w, h, px))
print(f"corner, same scale ({side} px, LibreCAD at 1200 dpi, ours at {1200 * scale:.0f} dpi): "
      f"inked here, white there within two pixels: {compare(crops['ours'], crops['librecad'], 2):.1f} %, "
      f"at the same pixel: {compare(crops['ours'], crops['librecad'], 0):.1f} %")
EOF
