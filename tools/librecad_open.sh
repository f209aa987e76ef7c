#!/usr/bin/env bash
# Opens drawings in LibreCAD on one virtual display, one program start per
# file, and reports whether LibreCAD read each one whole:
#   librecad_open.sh <output folder> <file>...
# For each file it prints one line, "OK <file>" or "FAIL <file>: <why>",
# and leaves a screenshot of the window zoomed to the drawing in
# <output folder>/<file name without extension>_librecad.png.
# LibreCAD runs with its debugging trace, which names every entity record
# it parses: a file passes when the trace says the DWG (or DXF) file was
# read without an error code (such as DRW::BAD_READ_ENTITIES, which the
# window shows as "error reading entities in dwg file"), every entity
# record it began was parsed to its handles, no error box opened, and the
# program went on to its event loop.  Message boxes (the welcome window,
# LibreCAD's notice about DWG files, anything else) are closed with Return
# and their titles reported.  Exits 77 when a tool is missing.
set -u
OUT=$1
shift
for tool in librecad xvfb-run xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
mkdir -p "$OUT"
# LibreCAD keeps its settings in the home folder: a folder of our own keeps
# the user's settings out of the test and the test's out of them.
WORK=$(mktemp -d /tmp/qd_librecad_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

INNER=$(cat <<'INNER_EOF'
set -u
OUT=$1
WORK=$2
shift 2
export HOME="$WORK/home"
# The caller's Qt platform (the tests' offscreen one) is not LibreCAD's.
unset QT_QPA_PLATFORM
mkdir -p "$HOME"
# The lines are printed when every file has been tried: a run broken off
# because LibreCAD could not connect to the display is made again whole
# (virtual_display.sh), and its files must not be reported twice.
RESULTS=""
for FILE in "$@"; do
  NAME=$(basename "$FILE")
  NAME=${NAME%.*}
  LOG="$WORK/$NAME.log"
  SHOT="$OUT/${NAME}_librecad.png"
  rm -f "$SHOT"
  librecad -d 6 "$FILE" >"$LOG" 2>&1 &
  PID=$!
  BOXES=""
  LOADED=""
  # Up to 240 s: the limit only ends a hang (a file loads in seconds alone,
  # in many times that on a busy machine).
  for _ in $(seq 1 480); do
    sleep 0.5
    if ! kill -0 "$PID" 2>/dev/null; then break; fi
    for W in $(xdotool search --onlyvisible --name '.+' 2>/dev/null); do
      TITLE=$(xdotool getwindowname "$W" 2>/dev/null)
      case "$TITLE" in
        LibreCAD*|'') ;;
        *) BOXES="$BOXES[$TITLE]"; xdotool windowfocus --sync "$W" key Return 2>/dev/null ;;
      esac
    done
    if grep -aq 'main: loading files: OK' "$LOG"; then LOADED=1; break; fi
  done
  if [ -n "$LOADED" ]; then
    MAIN=$(xdotool search --onlyvisible --name '^LibreCAD - ' 2>/dev/null | head -1)
    if [ -n "$MAIN" ]; then
      xdotool windowfocus --sync "$MAIN" 2>/dev/null
      xdotool type za 2>/dev/null
      xdotool key Return 2>/dev/null
      sleep 1.5
    fi
    import -window root "$SHOT" 2>/dev/null
  fi
  ALIVE=""
  if kill -0 "$PID" 2>/dev/null; then ALIVE=1; kill "$PID" 2>/dev/null; fi
  wait "$PID" 2>/dev/null
  # LibreCAD's error output is in its log: a start that could not connect
  # to the display is told on this run's error output, for the retry.
  if [ -z "$ALIVE" ] && grep -aq 'could not connect to display' "$LOG"; then
    grep -a 'could not connect to display' "$LOG" >&2
    exit 1
  fi
  BEGUN=$(grep -ac 'parsing entity \*' "$LOG")
  ENDED=$(grep -ac 'parseDwgEntHandle Remaining' "$LOG")
  WHY=""
  if ! grep -aq 'fileImport: reading \(DWG \)\?file: OK' "$LOG"; then WHY="$WHY the file was not read;"; fi
  if [ "$BEGUN" != "$ENDED" ]; then WHY="$WHY $ENDED of $BEGUN entity records parsed;"; fi
  ERRORS=$(grep -a 'printDwgError\|printDxfError' "$LOG" | sed 's/.*: //' | sort -u | tr '\n' ' ')
  if [ -n "$ERRORS" ]; then WHY="$WHY LibreCAD says $ERRORS;"; fi
  case "$BOXES" in *'[Error]'*|*'[Warning]'*|*'[Critical]'*) WHY="$WHY a message box;" ;; esac
  if [ -z "$ALIVE" ]; then WHY="$WHY LibreCAD ended;"; elif [ -z "$LOADED" ]; then WHY="$WHY still loading after 240 s;"; fi
  if [ -n "$WHY" ]; then
    RESULTS="${RESULTS}FAIL $FILE:$WHY boxes $BOXES"$'\n'
  else
    RESULTS="${RESULTS}OK $FILE ($BEGUN entity records) boxes $BOXES"$'\n'
  fi
done
printf '%s' "$RESULTS"
INNER_EOF
)
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
on_virtual_display 1280x1024x24 bash -c "$INNER" inner "$OUT" "$WORK" "$@"
