#!/usr/bin/env bash
# Starts the Windows vandrel.exe under Wine on an X display of its own (Qt's windows platform plug-in, as on
# Windows) with a catalogue on its command line, waits for its window and checks that it painted: a screenshot
# with the colours of a window, the editor and the list, not a blank. Then opens the File menu and the Open dialog
# for their screenshots, and ends the program with Ctrl+Q. The pictures stay in BUILD/screenshots for a person to
# look at (under Wine the Windows interface fonts come out as a serif face: judge the layout, not the typeface).
# Usage: scripts/test-windows-desktop.sh [Windows build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
build="$(realpath -m "${1:-build-windows}")"
exe="$build/shell/vandrel.exe"
[ -f "$exe" ] || { echo "No $exe: run scripts/build-windows.sh first" >&2; exit 1; }
scripts/install-deps.sh wine wine64 xvfb xdotool x11-utils x11-apps netpbm

fail() { echo "test-windows-desktop: $*" >&2; exit 1; }
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
shots="$build/screenshots"
work="$(mktemp -d)"
rm -rf "$shots" && mkdir -p "$shots"
xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

xvfb_start "$work" || fail "Xvfb did not start"
wine cmd /c exit >/dev/null 2>&1 || true
wineserver -w

# Screenshot of the whole screen, or of one window, as PNG; prints how many colours it has.
shoot() {
    local name="$1" window="${2:-}" geometry
    xwd -root -silent >"$work/screen.xwd"
    if [ -n "$window" ]; then
        geometry="$(xdotool getwindowgeometry --shell "$window")"
        local X Y WIDTH HEIGHT
        eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=' <<<"$geometry")"
        xwdtopnm "$work/screen.xwd" 2>/dev/null | pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" \
            >"$work/shot.pnm"
    else
        xwdtopnm "$work/screen.xwd" 2>/dev/null >"$work/shot.pnm"
    fi
    pnmtopng "$work/shot.pnm" >"$shots/$name.png" 2>/dev/null
    ppmhist -noheader "$work/shot.pnm" | wc -l
}

# A catalogue with a name that is not ASCII, CRLF lines and duplicates, so that the editor has colours to show.
mkdir -p "$work/Käse Katalog"
catalogue="$work/Käse Katalog/catalogue.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<!-- stock -->\r\n<catalog>\r\n  <item id="a1"><name>\xc3\x84pfel</name></item>\r\n  <item id="a1"><name>\xc3\x84pfel</name></item>\r\n  <item id="b2"><name>Birne</name></item>\r\n</catalog>\r\n' >"$catalogue"
wine "$exe" "$(winepath -w "$catalogue")" >"$work/vandrel.log" 2>&1 &
app_pid=$!
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Vandrel' | head -1)" ||
    { cat "$work/vandrel.log"; fail "vandrel.exe showed no window within 60 s"; }
# The first paint and the editor's styling, given up to 30 s on a slow machine.
for _ in $(seq 15); do
    sleep 2
    colours="$(shoot main "$window")"
    [ "$colours" -ge 16 ] && break
done
echo "test-windows-desktop: vandrel.exe shows its window ($colours colours; $shots/main.png)"
# A blank window has one or two colours; the toolbar icons, the list and the highlighted text bring hundreds.
[ "$colours" -ge 16 ] || fail "the window looks blank ($colours colours): $shots/main.png"

# With no window manager, a click gives the window the keyboard (Wine takes focus on a click, as Windows does).
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# The File menu, for the eye (Wine on a bare X server leaves Qt's menu pop-ups unpainted: black, yet working).
xdotool mousemove --window "$window" 20 10 click 1
sleep 1
shoot menu >/dev/null
xdotool mousemove --window "$window" 300 300 click 1 # closes the menu
sleep 0.5
# The Open dialog (Wine's own, as a Windows program gets the system's), found as the one new window.
before="$(visible)"
xdotool mousemove --window "$window" 300 300 click 1 key --clearmodifiers ctrl+o
dialog=""
for _ in $(seq 100); do
    dialog="$(comm -13 <(echo "$before") <(visible) | head -1)"
    [ -n "$dialog" ] && break
    sleep 0.2
done
if [ -n "$dialog" ]; then
    sleep 2
    shoot open-dialog "$dialog" >/dev/null
    eval "$(xdotool getwindowgeometry --shell "$dialog" | grep -E '^(WIDTH|HEIGHT)=')"
    xdotool mousemove --window "$dialog" $((WIDTH - 42)) $((HEIGHT - 17)) click 1 # Cancel
    sleep 1
else
    echo "test-windows-desktop: no Open dialog showed on Ctrl+O (no screenshot of it)"
fi

xdotool mousemove --window "$window" 300 300 click 1 key --clearmodifiers ctrl+q
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$app_pid" 2>/dev/null && fail "vandrel.exe did not end on Ctrl+Q"
status=0
wait "$app_pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/vandrel.log"; fail "vandrel.exe ended with status $status"; }
echo "test-windows-desktop: vandrel.exe ended on Ctrl+Q; screenshots in $shots"
