#!/bin/bash
# Takes a screenshot of the main window on a demo database, under a virtual
# X server, into the PNG file given as the first argument.
#
#   scripts/screenshot.sh OUT.png
#
# The window opens as a user sees it, with the entry page in front.
# Environment:
#   VIEW       what to show (default entry):
#                entry       the window as it opens
#                statistics  the statistics page after a query of the current
#                            month, the first employee's records below
#                find        the entry grid's find dialog (Ctrl+F) after a
#                            search for a name
#                import      the import dialog after checking a small CSV file
#                calendar    the entry page with the date's calendar open
#                employee    the employee page with its first row loaded
#                lockwait    the box after an add gave up waiting for another
#                            connection's lock on the database file
#                delete      the employee grid's Ctrl+Delete question
#                status      the window as it opens, a box at start answered
#                settlement  the settlement page of the current month, a few
#                            wage adjustments added first
#   DATA       a data folder to open instead of a new demo database (one whose
#              db/server.conf names a server, a read-only folder ...); it is
#              left as it is
#   LOCALE     the locale the program runs in (default C.UTF-8)
#   BUILD_DIR  build directory (default: build below the repository), built
#              when the program or the database tool is missing
#   SCREEN     virtual screen size (default 1366x768)
#   WAIT       seconds to wait for the window before the shot (default 4)
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 OUT.png" >&2
    exit 2
fi
out=$(realpath -m "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
screen=${SCREEN:-1366x768}
wait_s=${WAIT:-4}
view=${VIEW:-entry}
case "$view" in
    entry|statistics|find|import|calendar|employee|lockwait|delete|status|settlement) ;;
    *) echo "VIEW must be entry, statistics, find, import, calendar, employee, lockwait, delete, status or settlement" >&2; exit 2 ;;
esac

# Tools: a virtual X server, a window manager (which maximises the window
# and draws its caption) and ImageMagick's import.
need=()
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
command -v openbox >/dev/null || need+=(openbox)
[ -x /usr/bin/import ] || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
    echo "installing ${need[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -x "$build/quenlow" ] || [ ! -x "$build/quenlow-db" ] || [ ! -x "$build/tests/shot_window" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -G "Unix Makefiles" >/dev/null
    cmake --build "$build" -j6 --target quenlow quenlow-db shot_window >/dev/null
fi

if [ -n "${DATA:-}" ]; then
    work=$(realpath "$DATA")
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    "$build/quenlow-db" demo "$work" >/dev/null
fi
export LC_ALL=${LOCALE:-C.UTF-8}

mkdir -p "$(dirname "$out")"
export QUENLOW_PROGRAM="$build/quenlow" SHOT="$out" WORK="$work" WAIT_S="$wait_s" VIEW="$view"
export SHOT_WINDOW="$build/tests/shot_window"
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" bash -c '
    cd "$WORK"
    HOME="$WORK" openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    if [ "$VIEW" != entry ]; then
        # The window driven into that state pictures the screen itself.
        status=0
        HOME="$WORK" QT_QPA_PLATFORM=xcb "$SHOT_WINDOW" "$VIEW" "$SHOT" || status=$?
        kill "$wm"
        wait "$wm" 2>/dev/null || true
        exit $status
    fi
    QT_QPA_PLATFORM=xcb "$QUENLOW_PROGRAM" &
    pid=$!
    sleep "$WAIT_S"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before the screenshot" >&2
        exit 1
    fi
    /usr/bin/import -window root "$SHOT"
    kill "$pid" "$wm"
    wait "$pid" "$wm" 2>/dev/null || true
'
echo "$out"
