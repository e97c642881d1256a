#!/usr/bin/env bash
# Builds the Windows installer, vandrel-<version>-setup.exe, from a Windows build folder made by
# scripts/build-windows.sh (with the desktop program, not --no-gui): vandrel.exe and vandrel-cli.exe stripped, the
# manuals and the licence texts of the libraries the programs are linked with, packed by makensis
# (packaging/windows/vandrel.nsi) into BUILD/package/.
# Usage: scripts/build-windows-installer.sh [Windows build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$(realpath -m "${1:-build-windows}")"

scripts/install-deps.sh nsis

exe="$build/cli/vandrel-cli.exe"
desktop="$build/shell/vandrel.exe"
cache="$build/CMakeCache.txt"
if [ ! -f "$exe" ] || [ ! -f "$desktop" ] || [ ! -f "$cache" ]; then
    echo "No vandrel.exe and vandrel-cli.exe in $build: run scripts/build-windows.sh $build first" >&2
    exit 1
fi

# The version of project() in the top CMakeLists.txt, as the build's cache recorded it when it was configured.
cached() { sed -n "s/^$1:STATIC=//p" "$cache"; }
version="$(cached CMAKE_PROJECT_VERSION)"
if ! [[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
    echo "No project version in $cache" >&2
    exit 1
fi
# Four parts for the installer's version resource: those project() leaves out are 0.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
version4="$(IFS=.; echo "${parts[*]}")"

# The licence texts: the Debian copyright files of the sources linked in (build-windows.sh builds libxml2, Qt (with
# its bundled libraries, which Qt's copyright file lists) and QScintilla from the sources of the installed Debian
# packages, copies CLI11 from libcli11-dev, and links the mingw-w64 runtime statically).
declare -A licences=(
    [Qt.txt]=/usr/share/doc/qt6-base-dev/copyright
    [QScintilla.txt]=/usr/share/doc/libqscintilla2-qt6-dev/copyright
    [libxml2.txt]=/usr/share/doc/libxml2/copyright
    [CLI11.txt]=/usr/share/doc/libcli11-dev/copyright
    [GCC-runtime.txt]=/usr/share/doc/gcc-mingw-w64-base/copyright
    [GPL-3.txt]=/usr/share/common-licenses/GPL-3
    [mingw-w64.txt]=/usr/share/doc/mingw-w64-x86-64-dev/copyright
)

stage="$build/installer"
rm -rf "$stage"
mkdir -p "$stage/bin" "$stage/doc/screenshots" "$stage/licenses" "$build/package"
x86_64-w64-mingw32-strip -o "$stage/bin/vandrel-cli.exe" "$exe"
x86_64-w64-mingw32-strip -o "$stage/vandrel.exe" "$desktop"
cp docs/vandrel.html "$stage/doc/"
cp docs/screenshots/review.png docs/screenshots/compare.png "$stage/doc/screenshots/" # the manual's pictures
# Text files with CRLF lines, which every Windows editor shows as lines.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf docs/cli.md "$stage/doc/cli.md"
crlf packaging/windows/licenses/Vandrel.txt "$stage/licenses/Vandrel.txt"
for name in "${!licences[@]}"; do
    if [ ! -s "${licences[$name]}" ]; then
        echo "${licences[$name]} is missing: it becomes licenses/$name" >&2
        exit 1
    fi
    crlf "${licences[$name]}" "$stage/licenses/$name"
done

installer="$build/package/vandrel-$version-setup.exe"
rm -f "$installer"
makensis -V2 -DVERSION="$version" -DVERSION4="$version4" -DSTAGE="$stage" -DOUTFILE="$installer" \
    "$root/packaging/windows/vandrel.nsi"
echo "$installer ($(du -k "$installer" | cut -f1) KiB)"
