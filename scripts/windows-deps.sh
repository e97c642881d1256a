#!/usr/bin/env bash
# Builds the libraries the Windows programs link, for x86_64-w64-mingw32, static, from the Debian sources of the
# versions this machine has installed for Linux: libxml2, googletest, Qt (Core, Gui, Widgets, PrintSupport, Test) and
# QScintilla. Each is kept outside the clone, under VANDREL_WINDOWS_CACHE (by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/vandrel-windows), in a folder named by a key of its Debian version, its options and
# the compiler, so that it is built once per machine. VANDREL_WINDOWS_JOBS: parallel jobs (all cores);
# VANDREL_WINDOWS_KEEP=1 keeps a library's sources and build tree beside it.
# Sourced by scripts/build-windows.sh (which then has the four prefixes in libxml2_prefix, googletest_prefix,
# qt_prefix and qscintilla_prefix); run alone, it only builds what is missing. Usage: scripts/windows-deps.sh [--no-gui]
set -euo pipefail

windows_deps_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows_deps_toolchain="$windows_deps_root/cmake/mingw-w64.cmake"
windows_deps_cache="${VANDREL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vandrel-windows}"
windows_deps_jobs="${VANDREL_WINDOWS_JOBS:-$(nproc)}"

# The machine's own package sources, their binary entries turned into source entries, in a list of our own: the
# sources follow whatever mirror the machine uses, and the machine's configuration stays as it is.
windows_deps_write_sources() {
    local dir="$1" file
    mkdir -p "$dir"
    : >"$dir/machine.list"
    : >"$dir/machine.sources"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file" >>"$dir/machine.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # deb822: one paragraph per entry; those whose Types name deb are copied with Types: deb-src.
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 binary = 0; entry = ""
                 for (i = 1; i <= NF; i++) {
                     line = $i
                     if (line ~ /^[[:space:]]*#/) continue
                     if (tolower(line) ~ /^types:/) {
                         if (line ~ /[[:space:]]deb([[:space:]]|$)/) binary = 1
                         line = "Types: deb-src"
                     }
                     entry = entry line "\n"
                 }
                 if (binary) printf "%s\n", entry
             }' "$file" >>"$dir/machine.sources"
    done
}

# Fetches and unpacks Debian's source of package=version into $2, with Debian's patches applied.
windows_deps_source() {
    local package="$1" version="$2" source="$3" apt
    apt="$(mktemp -d "$windows_deps_cache/apt.XXXXXX")"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
    : >"$apt/sources.list"
    windows_deps_write_sources "$apt/sources.list.d"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Dir::Cache::pkgcache=
                -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    apt-get -qq "${opts[@]}" update
    (cd "$apt/src" && apt-get -qq "${opts[@]}" source --download-only "$package=$version" >/dev/null)
    rm -rf "$source" && mkdir -p "$source"
    local plain="${version#*:}"
    tar -xf "$apt/src/${package}_${plain%-*}".orig.tar.* -C "$source" --strip-components=1
    tar -xf "$apt/src/${package}_$plain".debian.tar.* -C "$source"
    rm -rf "$apt"
    if [ -f "$source/debian/patches/series" ]; then
        local patch
        while read -r patch _; do
            case "$patch" in '' | '#'*) continue ;; esac
            patch -s -p1 -d "$source" <"$source/debian/patches/$patch"
        done <"$source/debian/patches/series"
    fi
}


# The folder for a library built from the given description (its version, options, compiler and build steps).
windows_deps_prefix() {
    local name="$1" description="$2"
    echo "$windows_deps_cache/$name-$(printf '%s\n' "$description" "$windows_deps_compiler" | sha256sum | cut -c1-16)"
}

# Runs the build function $2 for the prefix $1 unless a complete build is there. One build at a time per cache: two
# clones building at once wait for each other instead of building the same thing twice.
windows_deps_ensure() {
    local prefix="$1" build="$2" label="$3"
    [ -f "$prefix/.complete" ] && return 0
    (
        flock 9
        [ -f "$prefix/.complete" ] && exit 0
        echo "Building $label for Windows into $prefix (once per machine)"
        local started=$SECONDS
        rm -rf "$prefix" "$prefix.work"
        mkdir -p "$prefix.work"
        "$build" "$prefix" "$prefix.work"
        [ -n "${VANDREL_WINDOWS_KEEP:-}" ] || rm -rf "$prefix.work"
        touch "$prefix/.complete"
        echo "Built $label in $((SECONDS - started)) s"
    ) 9>"$windows_deps_cache/.lock"
}

windows_deps_libxml2_options=(-DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF)
windows_deps_build_libxml2() {
    local prefix="$1" work="$2"
    windows_deps_source libxml2 "$windows_deps_libxml2_version" "$work/source"
    cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$windows_deps_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${windows_deps_libxml2_options[@]}" >/dev/null
    cmake --build "$work/build" -j "$windows_deps_jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
}

windows_deps_googletest_options=(-DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF)
windows_deps_build_googletest() {
    local prefix="$1" work="$2"
    cmake -S /usr/src/googletest -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$windows_deps_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${windows_deps_googletest_options[@]}" >/dev/null
    cmake --build "$work/build" -j "$windows_deps_jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
}

# Qt: only what the desktop program and its tests use, every third-party library bundled (no DLLs beside the
# program), the host's Qt tools (moc, rcc, uic) of the same version doing the generating.
windows_deps_qt_options=(-DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_textmarkdownreader=OFF
    # Debian's source leaves out the Wintab headers the tablet support needs; Debian's cross-building patch turns
    # the Android deployment tool on for every cross build.
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF)
windows_deps_build_qt() {
    local prefix="$1" work="$2"
    windows_deps_source qt6-base "$windows_deps_qt_version" "$work/source"
    cmake -S "$work/source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_deps_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${windows_deps_qt_options[@]}" \
        >"$work/configure.log" 2>&1 || { tail -50 "$work/configure.log"; return 1; }
    nice cmake --build "$work/build" -j "$windows_deps_jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; return 1; }
    cmake --install "$work/build" >/dev/null
}

# QScintilla: its own qmake project, made with the Windows Qt's qmake (which runs the host's qmake for that Qt).
windows_deps_build_qscintilla() {
    local prefix="$1" work="$2"
    windows_deps_source qscintilla2 "$windows_deps_qscintilla_version" "$work/source"
    (
        cd "$work/source/src"
        # The compilers go in before qmake's Windows mkspec checks them (-early), with Debian's names for them.
        "$qt_prefix/bin/qmake" -early CROSS_COMPILE=x86_64-w64-mingw32- QMAKE_CC=x86_64-w64-mingw32-gcc-posix \
            QMAKE_CXX=x86_64-w64-mingw32-g++-posix QMAKE_LINK=x86_64-w64-mingw32-g++-posix \
            -before CONFIG+=staticlib CONFIG+=release CONFIG-=debug_and_release qscintilla.pro
        nice make -j "$windows_deps_jobs"
    ) >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; return 1; }
    mkdir -p "$prefix/lib" "$prefix/include"
    find "$work/source/src" -name 'libqscintilla2_qt6.a' -exec cp {} "$prefix/lib/" \;
    [ -f "$prefix/lib/libqscintilla2_qt6.a" ]
    cp -a "$work/source/src/Qsci" "$prefix/include/"
}

# Builds what is missing and sets libxml2_prefix, googletest_prefix and (unless --no-gui) qt_prefix and
# qscintilla_prefix. A build's key covers its Debian version, its options and the function that builds it.
windows_deps() {
    # The cross compiler; for Qt's own build Ninja, Perl (Qt's header generator) and the host's Qt tools of the same
    # version (moc, rcc, uic; qmake for QScintilla's project); for Debian's sources xz and patch.
    "$windows_deps_root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix ninja-build perl qt6-base-dev-tools \
        qmake6 make xz-utils patch
    # The versions installed for Linux, and the compiler, asked once the packages are there.
    windows_deps_compiler="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)"
    windows_deps_libxml2_version="$(dpkg-query -W -f='${source:Version}' libxml2-dev)"
    windows_deps_googletest_version="$(dpkg-query -W -f='${Version}' googletest)"
    windows_deps_qt_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
    windows_deps_qscintilla_version="$(dpkg-query -W -f='${source:Version}' libqscintilla2-qt6-dev)"
    mkdir -p "$windows_deps_cache"
    libxml2_prefix="$(windows_deps_prefix libxml2 "$windows_deps_libxml2_version ${windows_deps_libxml2_options[*]}
$(declare -f windows_deps_build_libxml2 windows_deps_source windows_deps_write_sources)")"
    windows_deps_ensure "$libxml2_prefix" windows_deps_build_libxml2 "libxml2 $windows_deps_libxml2_version"
    googletest_prefix="$(windows_deps_prefix googletest "$windows_deps_googletest_version \
${windows_deps_googletest_options[*]} $(declare -f windows_deps_build_googletest)")"
    windows_deps_ensure "$googletest_prefix" windows_deps_build_googletest "googletest $windows_deps_googletest_version"
    [ "${1:-}" = --no-gui ] && return 0
    qt_prefix="$(windows_deps_prefix qt "$windows_deps_qt_version $(declare -f windows_deps_build_qt) \
${windows_deps_qt_options[*]}")"
    windows_deps_ensure "$qt_prefix" windows_deps_build_qt "Qt $windows_deps_qt_version"
    qscintilla_prefix="$(windows_deps_prefix qscintilla "$windows_deps_qscintilla_version $qt_prefix
$(declare -f windows_deps_build_qscintilla)")"
    windows_deps_ensure "$qscintilla_prefix" windows_deps_build_qscintilla "QScintilla $windows_deps_qscintilla_version"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    windows_deps "$@"
fi
