#!/usr/bin/env bash
# Starts a built program with a window (LarkspanDemo, Ferrowin) on a virtual
# display, waits for its window by title, checks that it ignores SIGXFSZ, takes
# a screenshot, checks that the program still runs and ends it by its process
# id.
#   window_smoke.sh <program> <output folder> <window title>
# Exits 77 (skipped) when a display tool is missing.
set -u
PROGRAM=$1
OUT=$2
TITLE=$3
for tool in xvfb-run xwininfo import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (./setup.sh --deps installs it)"
    exit 77
  fi
done
mkdir -p "$OUT"
# On a real X display libxkbcommon-x11 copies length-delimited strings of the
# server's reply with strndup, which is valid, but AddressSanitizer's strict
# string checks want them terminated: that check is off for this program's
# run (every other sanitizer setting stays).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
SHOT="$OUT/smoke.png"
rm -f "$SHOT"

# The part that runs on the virtual display.
INNER=$(cat <<'INNER_EOF'
set -u
PROGRAM=$1
SHOT=$2
TITLE=$3
cd "$(dirname "$PROGRAM")"
"$PROGRAM" &
PID=$!
found=""
for _ in $(seq 1 600); do
  if ! kill -0 "$PID" 2>/dev/null; then
    echo "FAIL: the program ended before its window appeared"
    wait "$PID"
    exit 1
  fi
  # The program's top-level window, not Qt's 1x1 helper window of that name.
  found=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$TITLE\"" |
    awk '{ if (match($0, /[0-9]+x[0-9]+\+/)) { split(substr($0, RSTART, RLENGTH - 1), wh, "x");
           if (wh[1] > 100 && wh[2] > 100) { print; exit } } }')
  [ -n "$found" ] && break
  sleep 0.1
done
if [ -z "$found" ]; then
  echo "FAIL: no window \"$TITLE\" within 60 s"
  kill "$PID"
  wait "$PID" 2>/dev/null
  exit 1
fi
echo "window: $found"
# The program ignores SIGXFSZ (signal 25, bit 24 of the mask), so that a save
# past the file-size limit fails with a message instead of ending it.
ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$PID/status")
if [ -z "$ignored" ] || (( ((16#$ignored >> 24) & 1) == 0 )); then
  echo "FAIL: the program does not ignore SIGXFSZ (SigIgn: ${ignored:-unknown})"
  kill "$PID"
  wait "$PID" 2>/dev/null
  exit 1
fi
WID=$(echo "$found" | awk '{print $1}')
sleep 1
if ! import -window "$WID" "$SHOT"; then
  echo "FAIL: import could not take the screenshot"
  kill "$PID"
  wait "$PID" 2>/dev/null
  exit 1
fi
if ! kill -0 "$PID" 2>/dev/null; then
  echo "FAIL: the program ended after the screenshot"
  exit 1
fi
kill "$PID"
wait "$PID" 2>/dev/null
echo "screenshot: $SHOT"
exit 0
INNER_EOF
)
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
on_virtual_display 1024x768x24 bash -c "$INNER" smoke "$PROGRAM" "$SHOT" "$TITLE"
rc=$?
[ $rc -ne 0 ] && exit $rc
[ -s "$SHOT" ] || { echo "FAIL: no screenshot written"; exit 1; }
exit 0
