#!/usr/bin/env bash
# Builds the Debian package and tries it as a user would: lintian and the metadata validators on it, then
# apt-get install, vandrel-cli from /usr/bin (--version, a removal, its man page and bash completion), vandrel under
# Xvfb until its window shows (closed again with Ctrl+Q), apt-get remove --purge, and a check that the machine is
# as it was: no file of the package left, no package more or less than before.
#   scripts/test-package.sh [BUILD_DIR]
# With BUILD_DIR (./test.sh passes its normal build) that configured and built folder is packaged. Without, a
# release build is made in build-package with Debian's build flags (hardening included) and packaged.
# The package lands in BUILD_DIR/package/. JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
started=$SECONDS
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

Fail()
{
    echo "test-package: $*" >&2
    exit 1
}

# What dpkg knows of vandrel: "installed", "config-files", ...; "not-installed" or nothing when it knows nothing.
PackageState()
{
    dpkg-query -W -f='${db:Status-Status}' vandrel 2>/dev/null || true
}

case $(PackageState) in
    "" | not-installed) ;;
    *) Fail "vandrel is on this machine already ($(PackageState)); this test installs and removes it" ;;
esac

# --- build the package ---
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || Fail "no version in project() of CMakeLists.txt"
if [ $# -ge 1 ]; then
    build=$1
else
    build="build-package"
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS" # CMake reads no CPPFLAGS
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCH=OFF \
        >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" >"$build/package-build.log" 2>&1 ||
    { cat "$build/package-build.log"; Fail "the build failed"; }
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; Fail "cpack failed"; }
debs=("$build"/package/vandrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then Fail "cpack made no single vandrel_*.deb in $build/package"; fi
deb=$(realpath "${debs[0]}")
echo "test-package: built $deb"

work=$(mktemp -d)
app_pid=""
xvfb_pid=""
installed=0
packages_before=$(dpkg-query -W -f='${Package}\n' | sort)
Cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    if [ "$installed" -eq 1 ]; then
        $SUDO apt-get remove --purge -y -qq vandrel >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap Cleanup EXIT

# --- the package as a file ---
status=0
lintian --fail-on error,warning --info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
[ "$status" -eq 0 ] || Fail "lintian reports errors or warnings"

[ "$(dpkg-deb -f "$deb" Package)" = vandrel ] || Fail "the package is not named vandrel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || Fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libxml2 libicu libqt6widgets6 libqscintilla2-qt6; do
    [[ $depends == *"$library"* ]] || Fail "Depends lacks $library (computed by dpkg-shlibdeps): $depends"
done

# Every file the package holds, no more and no less.
expected_files="usr/bin/vandrel
usr/bin/vandrel-cli
usr/share/applications/vandrel.desktop
usr/share/bash-completion/completions/vandrel-cli
usr/share/doc-base/vandrel
usr/share/doc/vandrel/changelog.gz
usr/share/doc/vandrel/cli.md
usr/share/doc/vandrel/copyright
usr/share/doc/vandrel/screenshots/compare.png
usr/share/doc/vandrel/screenshots/review.png
usr/share/doc/vandrel/vandrel.html
usr/share/icons/hicolor/128x128/apps/vandrel.png
usr/share/icons/hicolor/16x16/apps/vandrel.png
usr/share/icons/hicolor/22x22/apps/vandrel.png
usr/share/icons/hicolor/24x24/apps/vandrel.png
usr/share/icons/hicolor/256x256/apps/vandrel.png
usr/share/icons/hicolor/32x32/apps/vandrel.png
usr/share/icons/hicolor/48x48/apps/vandrel.png
usr/share/icons/hicolor/64x64/apps/vandrel.png
usr/share/icons/hicolor/scalable/apps/vandrel.svg
usr/share/man/man1/vandrel-cli.1.gz
usr/share/man/man1/vandrel.1.gz
usr/share/metainfo/example.vandrel.vandrel.metainfo.xml"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
if [ "$files" != "$(LC_ALL=C sort <<<"$expected_files")" ]; then
    diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$files") >&2 || true
    Fail "the package's files differ from the expected ones (< expected, > in the package)"
fi

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
for size in 16 22 24 32 48 64 128 256; do
    png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/vandrel.png"
    file "$png" | grep -q "PNG image data, $size x $size," || Fail "not a $size × $size PNG: $(file "$png")"
done
zcat "$work/root/usr/share/doc/vandrel/changelog.gz" | head -1 | grep -qF "vandrel ($version) " ||
    Fail "the changelog does not start with version $version"
grep -qF "<release version=\"$version\"" "$work/root/usr/share/metainfo/example.vandrel.vandrel.metainfo.xml" ||
    Fail "the metainfo has no release $version"
appstreamcli validate-tree --no-net "$work/root" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; Fail "appstreamcli validate-tree failed"; }
desktop-file-validate "$work/root/usr/share/applications/vandrel.desktop" >"$work/desktop.log" 2>&1
[ ! -s "$work/desktop.log" ] || { cat "$work/desktop.log"; Fail "desktop-file-validate is not clean"; }

# --- installed ---
# What exists before: afterwards every path of the package that did not must be gone again.
paths=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$')
new_paths=()
while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        [ -d "$path" ] || Fail "$path exists already: installing would replace it"
    else
        new_paths+=("$path")
    fi
done <<<"$paths"

installed=1
$SUDO apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; Fail "apt-get install failed"; }
listed=$(dpkg -L vandrel)
while IFS= read -r path; do
    [ -e "$path" ] || Fail "dpkg -L lists $path, which is not there"
done <<<"$listed"

[ "$(command -v vandrel-cli)" = /usr/bin/vandrel-cli ] || Fail "vandrel-cli is not found as /usr/bin/vandrel-cli"
[ "$(/usr/bin/vandrel-cli --version)" = "${version%.*}" ] ||
    Fail "vandrel-cli --version says $(/usr/bin/vandrel-cli --version), not ${version%.*}"
printf '<catalog>\n  <item id="1"/>\n  <item id="2"/>\n  <item id="1"/>\n</catalog>\n' >"$work/catalog.xml"
removed=$(cd "$work" && /usr/bin/vandrel-cli remove -n /catalog/item -k @id catalog.xml 2>"$work/remove.log")
[ "$removed" = "$(printf '<catalog>\n  <item id="1"/>\n  <item id="2"/>\n</catalog>')" ] ||
    Fail "vandrel-cli remove wrote: $removed"
grep -q "^1 duplicate" "$work/remove.log" || Fail "vandrel-cli remove said: $(cat "$work/remove.log")"
if command -v man >/dev/null; then
    for page in vandrel vandrel-cli; do
        [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || Fail "man finds no installed $page(1)"
    done
fi
if [ -f /usr/share/bash-completion/bash_completion ]; then
    # bash-completion loads the completion on the first Tab, from where it was installed.
    loaded=$(bash -c 'source /usr/share/bash-completion/bash_completion; __load_completion vandrel-cli
                      complete -p vandrel-cli')
    [[ $loaded == *"-F _vandrel_cli vandrel-cli"* ]] || Fail "bash-completion does not load the completion: $loaded"
fi
if command -v update-desktop-database >/dev/null; then
    grep -q "^application/xml=.*vandrel.desktop" /usr/share/applications/mimeinfo.cache ||
        Fail "the desktop database does not name vandrel for application/xml"
fi

# The desktop program shows its window on an X display of its own, with a home of its own so that nothing it
# writes stays behind, and ends on Ctrl+Q.
mkdir "$work/home"
xvfb_start "$work" || Fail "Xvfb did not start"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=xcb \
    /usr/bin/vandrel "$work/catalog.xml" >"$work/vandrel.log" 2>&1 &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" --name 'Vandrel' | head -1) ||
    { cat "$work/vandrel.log"; Fail "vandrel showed no window within 30 s"; }
title=$(xdotool getwindowname "$window")
xwininfo -root -tree | grep -qF "\"$title\"" || Fail "xwininfo does not list the window \"$title\""
echo "test-package: vandrel shows \"$title\" ($(xwininfo -id "$window" | sed -n 's/.*-geometry //p'))"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && Fail "vandrel did not end on Ctrl+Q"
status=0
wait "$app_pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/vandrel.log"; Fail "vandrel ended with status $status"; }
app_pid=""
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# --- removed ---
$SUDO apt-get remove --purge -y -qq vandrel >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; Fail "apt-get remove failed"; }
installed=0
case $(PackageState) in
    "" | not-installed) ;;
    *) Fail "dpkg still has vandrel after the purge: $(PackageState)" ;;
esac
for path in "${new_paths[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then Fail "$path is left after the removal"; fi
done
while IFS= read -r path; do
    [ ! -f "$path" ] || Fail "$path, listed by dpkg -L, is left after the removal"
done <<<"$listed"
mime_cache=/usr/share/applications/mimeinfo.cache
if [ -f "$mime_cache" ] && grep -q "vandrel.desktop" "$mime_cache"; then
    Fail "the desktop database still names vandrel"
fi
added=$(comm -13 <(echo "$packages_before") <(dpkg-query -W -f='${Package}\n' | sort))
if [ -n "$added" ]; then
    # Dependencies the install brought: removed again, so that the machine is as it was.
    # shellcheck disable=SC2086
    $SUDO apt-get remove --purge -y -qq $added >/dev/null 2>&1
fi
[ "$(dpkg-query -W -f='${Package}\n' | sort)" = "$packages_before" ] || Fail "the installed packages differ from before"
echo "test-package: built, checked, installed, run and removed in $((SECONDS - started)) s"
