#!/usr/bin/env bash
# Cross-builds vandrel-cli.exe and the engine and CLI test executables for 64-bit Windows with mingw-w64.
# libxml2 comes from Debian's source package, built once as a static library and kept under the build folder;
# googletest from Debian's /usr/src/googletest. Usage: scripts/build-windows.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$(realpath -m "${1:-build-windows}")"
deps="$build/deps"
jobs="$(nproc)"

scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64 xz-utils patch

toolchain="$root/cmake/mingw-w64.cmake"
prefix="$deps/prefix"
mkdir -p "$deps"

# libxml2: the same Debian source (with Debian's patches) as the Linux library, fetched through a private
# package list so that the machine's own sources stay as they are.
build_libxml2() {
    local apt="$deps/apt"
    rm -rf "$apt" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
    {
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"
    } >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Dir::Cache::pkgcache=
                -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    apt-get -qq "${opts[@]}" update
    (cd "$apt/src" && apt-get -qq "${opts[@]}" source --download-only libxml2 >/dev/null)
    local source="$apt/src/libxml2"
    mkdir -p "$source"
    tar -xf "$apt"/src/libxml2_*.orig.tar.* -C "$source" --strip-components=1
    tar -xf "$apt"/src/libxml2_*.debian.tar.* -C "$source"
    while read -r patch; do
        case "$patch" in ''|'#'*) continue ;; esac
        patch -s -p1 -d "$source" <"$source/debian/patches/$patch"
    done <"$source/debian/patches/series"
    cmake -S "$source" -B "$deps/libxml2-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
        -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
        -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF >/dev/null
    cmake --build "$deps/libxml2-build" -j "$jobs" >/dev/null
    cmake --install "$deps/libxml2-build" >/dev/null
    rm -rf "$apt" "$deps/libxml2-build"
}

build_googletest() {
    cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$deps/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$deps/googletest-build" >/dev/null
    rm -rf "$deps/googletest-build"
}

# Each dependency is rebuilt only when its Debian version changed.
libxml2_version="$(dpkg-query -W -f='${Version}' libxml2-dev)"
gtest_version="$(dpkg-query -W -f='${Version}' libgtest-dev)"
if [ "$(cat "$deps/libxml2.stamp" 2>/dev/null)" != "$libxml2_version" ]; then
    echo "Building libxml2 $libxml2_version for Windows"
    build_libxml2
    echo "$libxml2_version" >"$deps/libxml2.stamp"
fi
if [ "$(cat "$deps/googletest.stamp" 2>/dev/null)" != "$gtest_version" ]; then
    echo "Building googletest $gtest_version for Windows"
    build_googletest
    echo "$gtest_version" >"$deps/googletest.stamp"
fi

# CLI11 is header-only: a copy in the prefix keeps the host's /usr/include off the cross compiler's path.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -a /usr/include/CLI "$prefix/include/"
cp -a /usr/share/cmake/CLI11 "$prefix/share/cmake/"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANDREL_BUILD_GUI=OFF -DVANDREL_BUILD_BENCH=OFF -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON \
    -DLibXml2_DIR="$(dirname "$(find "$prefix" -name libxml2-config.cmake | head -1)")" \
    -DGTest_DIR="$prefix/lib/cmake/GTest" -DCLI11_DIR="$prefix/share/cmake/CLI11" >/dev/null
cmake --build "$build" -j "$jobs" --target vandrel-cli engine_tests cli_tests
