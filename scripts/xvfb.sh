# shellcheck shell=bash
# Sourced by the scripts that show a window on an X server of their own (scripts/test-package.sh,
# scripts/test-windows-desktop.sh).

# xvfb_start WORK: starts Xvfb on a free display, its log in WORK/xvfb.log, and exports DISPLAY; the server's pid is
# in xvfb_pid for the caller to end. Fails, with the log printed, when the server names no display within 10 s.
xvfb_start() {
    local work="$1"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    # shellcheck disable=SC2034 # the caller ends it
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { cat "$work/xvfb.log"; return 1; }
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}
