#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for this project and builds it.
#   ./setup.sh            install packages, build the library and the two
#                         programs in the release tree (build/) and start
#                         LarkspanDemo when there is a display
#   ./setup.sh --deps     install packages only
# Safe to run again: packages already present are not touched.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  # tool chain
  g++ cmake ninja-build pkg-config ccache python3
  # tests and benchmarks (hyperfine times whole processes side by side:
  # bench/process_compare.sh)
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  # DXF files we write and the header values we read are checked against ezdxf
  python3-ezdxf
  # DWG geometry we read and DXF files we write are compared with GDAL's
  gdal-bin python3-gdal
  # PDF files we write are checked and rendered by qpdf, poppler, MuPDF and
  # Ghostscript
  qpdf poppler-utils mupdf-tools ghostscript
  # CGM files we write are opened and rendered by LibreOffice's CGM import
  libreoffice-impress
  # SVG files we write are checked by xmllint and rendered by rsvg; HP-GL/2
  # files are rendered by hp2xx
  libxml2-utils librsvg2-bin hp2xx
  # drawing, images, fonts, compression
  libcairo2-dev libpixman-1-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
  # a German locale, for the tests that number text ignores the C locale
  locales
  # LarkspanDemo: Qt 6 Widgets, a CJK face that fontconfig offers for
  # "SimSun", and the headless display, window lookup and screenshots of its
  # smoke test
  qt6-base-dev fonts-wqy-zenhei xvfb xauth x11-utils imagemagick
  # Windows metafiles we load are compared with libwmf's SVG, rendered by rsvg
  libwmf-bin librsvg2-bin
  # enhanced metafiles Ferrowin writes are read by emf2svg; its DXF files and
  # the DWG files we write are opened in LibreCAD, whose windows the DWG
  # check drives with xdotool
  emf2svg librecad xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The German locale the number tests switch to (generated once).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi

[ "${1:-}" = "--deps" ] && exit 0

# The release tree holds the library and the two programs only; the tests
# are built by ./test.sh in their own tree (build-test/).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD_BUILD_TESTS=OFF
cmake --build build

# LarkspanDemo reads its sample bitmap from the folder it starts in.
DEMO_DIR=build/apps/larkspandemo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting LarkspanDemo (close its window to finish)"
  cd "$DEMO_DIR" && exec ./LarkspanDemo
fi
echo "No display here. Start LarkspanDemo on a desktop with:"
echo "  (cd $DEMO_DIR && ./LarkspanDemo)"
echo "or on a virtual display with:"
echo "  (cd $DEMO_DIR && xvfb-run -a ./LarkspanDemo)"
echo "Ferrowin (metafiles to DXF) starts from any folder:"
echo "  build/apps/ferrowin/Ferrowin"
