#!/usr/bin/env bash
# Runs the Windows engine and CLI tests under Wine, and the desktop's Qt tests when the build has them, then checks
# that vandrel-cli.exe writes the same bytes as the Linux vandrel-cli.
# Usage: scripts/test-windows.sh [Windows build folder] [Linux vandrel-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath -m "${1:-build-windows}")"
scripts/install-deps.sh wine wine64 fonts-dejavu-core # DejaVu: the fonts of the Qt tests' offscreen plug-in
linuxCli="$(realpath -m "${2:-build/cli/vandrel-cli}")"

# A Wine prefix of its own, kept with the build: creating one takes a while, reusing it does not.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine cmd /c exit >/dev/null 2>&1 || true
# One server for every run below: a run that starts while the set-up's server is shutting down can lose its
# connection ("wine client error:0: recvmsg: Connection reset by peer") and fail after its tests have passed.
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

wine "$build/tests/engine/engine_tests.exe" --gtest_brief=1
wine "$build/tests/cli/cli_tests.exe" --gtest_brief=1

# The desktop's Qt tests (when the build has the desktop program), on the offscreen platform plug-in. Wine passes
# no QT_* variable from this environment to a program: those Qt needs come from the prefix's own environment, in
# its registry: Qt Test's output on stderr (by default it goes to the debugger's channel), and the fonts the
# offscreen plug-in reads (on Windows it has no font folder of its own).
gui_tests=("$build"/tests/gui/tst_*.exe)
if [ -f "${gui_tests[0]}" ]; then
    wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$(winepath -w /usr/share/fonts/truetype/dejavu)" /f >/dev/null
    failed=()
    for test in "${gui_tests[@]}"; do
        # Through a file, not a pipe: a Wine service started by the test would hold a pipe open after it ends.
        status=0
        wine "$test" -platform offscreen -silent >"$build/gui-test.log" 2>&1 || status=$?
        tr -d '\r' <"$build/gui-test.log"
        [ "$status" -eq 0 ] || failed+=("$(basename "$test")")
    done
    [ ${#failed[@]} -eq 0 ] || { echo "Qt tests failed under Wine: ${failed[*]}" >&2; exit 1; }
    echo "The desktop's ${#gui_tests[@]} Qt tests passed under Wine"
fi

# The same catalogue through both programs: CRLF lines, non-ASCII text, keys equal but for case.
work="$(mktemp -d)"
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<catalog>\r\n  <item id="a1"><name>\xc3\x84pfel</name></item>\r\n  <!-- \xe2\x82\xac -->\r\n  <item id="A1"><name>\xc3\xa4pfel</name></item>\r\n  <item id="b2"><name>Birne</name></item>\r\n  <item id="b2"><name>Birne &amp; Co</name></item>\r\n</catalog>\r\n' >"$work/catalogue.xml"
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<catalog><item id="x">\xe9t\xe9</item><item id="X">\xc9T\xc9</item></catalog>\n' >"$work/latin1.xml"
printf '<?xml version="1.0" encoding="windows-1252"?>\n<catalog><item id="\x80">\x93x\x94</item><item id="\x80">\x93X\x94</item></catalog>\n' >"$work/cp1252.xml"
for args in "-n /catalog/item -k @id" "-n /catalog/item -k name -c" "-n /catalog/item -k . -t"; do
    for file in catalogue.xml latin1.xml cp1252.xml; do
        # shellcheck disable=SC2086
        (cd "$work" && "$linuxCli" remove $args "$file" >linux.out 2>linux.err) || true
        # shellcheck disable=SC2086
        (cd "$work" && wine "$build/cli/vandrel-cli.exe" remove $args "$file" >windows.out 2>windows.err) || true
        if ! cmp -s "$work/linux.out" "$work/windows.out" || ! cmp -s "$work/linux.err" "$work/windows.err"; then
            echo "vandrel-cli.exe remove $args $file differs from the Linux build" >&2
            diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") >&2 || true
            exit 1
        fi
    done
done
echo "vandrel-cli.exe remove writes the same bytes as the Linux build"
