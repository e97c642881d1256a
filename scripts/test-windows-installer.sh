#!/usr/bin/env bash
# Builds the Windows installer from a Windows build folder (scripts/build-windows-installer.sh) and tries it under
# Wine: a silent install into a folder with a space in its name, the installed files, the uninstall entry, the Start
# menu entries, the Open with entries of .xml and the user's PATH checked, the installed vandrel-cli.exe run by its name from a command prompt, a
# reinstall into the folder of the first, a silent uninstall that leaves nothing behind and the PATH as it was, and
# PATH values too long for the installer's strings left untouched.
# Usage: scripts/test-windows-installer.sh [Windows build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath -m "${1:-build-windows}")"

scripts/build-windows-installer.sh "$build" >/dev/null
cache="$build/CMakeCache.txt"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")"
shortVersion="$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$cache").$(sed -n 's/^CMAKE_PROJECT_VERSION_MINOR:STATIC=//p' "$cache")"
installer="$build/package/vandrel-$version-setup.exe"

# The Wine prefix of scripts/test-windows.sh. winemenubuilder is off, so that the Start menu entries stay inside the
# prefix instead of becoming entries of this machine's desktop menu.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
uninstallKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vandrel'
fail() { echo "test-windows-installer: $*" >&2; exit 1; }
# "TYPE value" of a registry value, nothing when it does not exist.
regValue() {
    { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' | sed -n "s/^    $2    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p"
}
# "TYPE value" of a key's default value.
regDefault() {
    { wine reg query "$1" /ve 2>/dev/null || true; } | tr -d '\r' | sed -n 's/^    (Default)    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p'
}
setPath() { wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
# The command line goes through cmd, as a user would type it: NSIS takes /D= and _?= only unquoted and last.
run() { wine cmd /c "$*" | tr -d '\r'; }
now() { date +%s.%N; }
seconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", to - from }'; }

# Whatever happens, the prefix is left as it was found: no installation, uninstall entry or Start menu entry, the
# user's PATH as it was. The installation goes to drive C: (Wine's Z: drive, the Linux root, has no volume to ask).
work="$(mktemp -d)"
outside="$WINEPREFIX/drive_c/vandrel test"
target="$outside/Vandrel"
links=()
userPath=""
pathSaved=0
cleanUp() {
    if [ "$pathSaved" = 1 ]; then
        wine reg delete "$uninstallKey" /f >/dev/null 2>&1 || true
        wine reg delete 'HKCU\Software\Classes\Vandrel.xml' /f >/dev/null 2>&1 || true
        wine reg delete 'HKCU\Software\Classes\Applications\vandrel.exe' /f >/dev/null 2>&1 || true
        wine reg delete 'HKCU\Software\Classes\.xml\OpenWithProgids' /v Vandrel.xml /f >/dev/null 2>&1 || true
        rm -f "${links[@]}"
        rm -rf "$outside"
        if [ -n "$userPath" ]; then
            wine reg add 'HKCU\Environment' /v Path /t "${userPath%% *}" /d "${userPath#* }" /f >/dev/null
        else
            wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
        fi
    fi
    rm -rf "$work"
    wineserver -k 2>/dev/null || true
}
wine cmd /c exit >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap cleanUp EXIT
trap 'exit 1' INT TERM

programs="$(winepath -u "$(run 'echo %APPDATA%')")/Microsoft/Windows/Start Menu/Programs"
links=("$programs/Vandrel manual.lnk" "$programs/Vandrel command-line reference.lnk" "$programs/Vandrel.lnk")
userPath="$(regValue 'HKCU\Environment' Path)"
pathSaved=1
if [ -n "$(regValue "$uninstallKey" DisplayName)" ]; then
    echo "test-windows-installer: removing the uninstall entry an interrupted run left in $WINEPREFIX" >&2
    wine reg delete "$uninstallKey" /f >/dev/null
    rm -f "${links[@]}"
fi
rm -rf "$outside"

cp "$installer" "$work/setup.exe"
setup="$(winepath -w "$work/setup.exe")"
mkdir -p "$outside"
targetWin="$(winepath -w "$target")"
pathBefore='%USERPROFILE%\bin;C:\Tools'
setPath "$pathBefore"

start="$(now)"
run "$setup /S /D=$targetWin" || fail "the silent install failed"
installTime="$(seconds "$start" "$(now)")"

# Exactly the staged files, byte for byte, and the uninstaller.
expected="bin/vandrel-cli.exe doc/cli.md doc/screenshots/compare.png doc/screenshots/review.png doc/vandrel.html licenses/CLI11.txt licenses/GCC-runtime.txt licenses/GPL-3.txt
          licenses/QScintilla.txt licenses/Qt.txt licenses/Vandrel.txt licenses/libxml2.txt licenses/mingw-w64.txt uninstall.exe vandrel.exe"
[ -d "$target" ] || fail "nothing installed in $target"
installed="$(cd "$target" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs)"
[ "$installed" = "$(xargs <<<"$expected")" ] || fail "installed files: $installed"
diff -r -x uninstall.exe "$build/installer" "$target" >&2 || fail "the installed files differ from the staged ones"

checkValue() {
    local actual
    actual="$(sed -n "s/^    $1    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p" <<<"$entry")"
    [ "$actual" = "$2" ] || fail "uninstall entry $1 is '$actual', not '$2'"
}
entry="$(wine reg query "$uninstallKey" | tr -d '\r')"
checkValue DisplayName "REG_SZ Vandrel"
checkValue DisplayVersion "REG_SZ $version"
checkValue InstallLocation "REG_SZ $targetWin"
checkValue UninstallString "REG_SZ \"$targetWin\\uninstall.exe\""
checkValue QuietUninstallString "REG_SZ \"$targetWin\\uninstall.exe\" /S"
strings -a "${links[0]}" | grep -qxF "$targetWin\\doc\\vandrel.html" || fail "no Start menu entry for the manual"
strings -a -el "${links[1]}" | grep -qF "\"$targetWin\\doc\\cli.md\"" || fail "no Start menu entry for cli.md"
strings -a "${links[2]}" | grep -qxF "$targetWin\\vandrel.exe" || fail "no Start menu entry for vandrel.exe"
# Offered for .xml files, never made their default.
openCommand='HKCU\Software\Classes\Vandrel.xml\shell\open\command'
[ "$(regDefault "$openCommand")" = "REG_SZ \"$targetWin\\vandrel.exe\" \"%1\"" ] \
    || fail "open command: $(regDefault "$openCommand")"
[ -n "$(regValue 'HKCU\Software\Classes\.xml\OpenWithProgids' Vandrel.xml)" ] || fail "not in .xml's Open with list"
case "$(regDefault 'HKCU\Software\Classes\.xml')" in
    "" | "REG_SZ (value not set)") ;; # how Wine shows a key without a default value
    *) fail ".xml's default program was changed: $(regDefault 'HKCU\Software\Classes\.xml')" ;;
esac
[ "$(regValue 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $pathBefore;$targetWin\\bin" ] \
    || fail "PATH after the install: $(regValue 'HKCU\Environment' Path)"

# Run from a new command prompt by its name, found through the PATH the installer set.
[ "$(run vandrel-cli --version)" = "$shortVersion" ] || fail "vandrel-cli --version: $(run vandrel-cli --version)"
printf '<?xml version="1.0"?>\r\n<catalog>\r\n  <item id="a">one</item>\r\n  <item id="b">two</item>\r\n  <item id="A">three</item>\r\n</catalog>\r\n' \
    >"$work/catalog.xml"
(cd "$work" && wine cmd /c vandrel-cli remove -n /catalog/item -k @id catalog.xml >installed.out 2>/dev/null) \
    || fail "vandrel-cli remove failed"
(cd "$work" && wine "$build/cli/vandrel-cli.exe" remove -n /catalog/item -k @id catalog.xml >built.out 2>/dev/null)
if ! grep -q 'id="b"' "$work/installed.out" || grep -q three "$work/installed.out"; then
    fail "vandrel-cli remove did not remove the duplicate alone"
fi
cmp -s "$work/built.out" "$work/installed.out" || fail "the installed vandrel-cli.exe writes other bytes than the built one"

# A reinstall without /D= goes into the folder of the first and leaves the PATH as it is.
run "$setup /S" || fail "the silent reinstall failed"
entry="$(wine reg query "$uninstallKey" | tr -d '\r')"
checkValue InstallLocation "REG_SZ $targetWin"
[ "$(regValue 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $pathBefore;$targetWin\\bin" ] \
    || fail "PATH after the reinstall: $(regValue 'HKCU\Environment' Path)"

# The uninstaller the entry names, run in place (_?=) so that the test waits for it: NSIS otherwise runs a copy
# in the temporary folder and returns at once.
uninstaller="$(regValue "$uninstallKey" UninstallString | sed 's/^REG_SZ "\(.*\)"$/\1/')"
uninstall() {
    cp "$(winepath -u "$uninstaller")" "$work/uninstall.exe"
    run "$(winepath -w "$work/uninstall.exe") /S _?=$targetWin" || fail "the silent uninstall failed"
}
start="$(now)"
uninstall
uninstallTime="$(seconds "$start" "$(now)")"
[ ! -e "$target" ] || fail "left after the uninstall: $(find "$target" | tr '\n' ' ')"
[ -d "$outside" ] || fail "the uninstall removed the folder around the installation"
[ -z "$(regValue "$uninstallKey" DisplayName)" ] || fail "the uninstall entry is still there"
for link in "${links[@]}"; do [ ! -e "$link" ] || fail "Start menu entry left: $link"; done
[ -z "$(regDefault "$openCommand")" ] || fail "the open command is still there"
[ -z "$(regValue 'HKCU\Software\Classes\.xml\OpenWithProgids' Vandrel.xml)" ] || fail "still in .xml's Open with list"
[ "$(regValue 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $pathBefore" ] \
    || fail "PATH after the uninstall: $(regValue 'HKCU\Environment' Path)"

# The installer's strings hold 1024 characters: a PATH of 1000 is read but would be cut short with the folder
# appended, one of 1100 is not read at all. Neither the install nor the uninstall may write such a PATH.
for length in 1000 1100; do
    longPath="C:\\Tools;$(printf 'x%.0s' $(seq $((length - 9))))"
    setPath "$longPath"
    run "$setup /S /D=$targetWin" || fail "the silent install failed with a PATH of $length characters"
    [ "$(regValue 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $longPath" ] \
        || fail "the install changed a PATH of $length characters"
    uninstall
    [ "$(regValue 'HKCU\Environment' Path)" = "REG_EXPAND_SZ $longPath" ] \
        || fail "the uninstall changed a PATH of $length characters"
    [ ! -e "$target" ] || fail "left after the uninstall: $(find "$target" | tr '\n' ' ')"
done

echo "Windows installer $(basename "$installer") ($(du -k "$installer" | cut -f1) KiB): silent install" \
     "${installTime} s, uninstall ${uninstallTime} s, nothing left"
