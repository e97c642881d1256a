#!/usr/bin/env bash
# Cross-builds the Windows programs for 64-bit Windows with mingw-w64: vandrel.exe (Qt and QScintilla linked in, no
# DLLs to ship beside it), vandrel-cli.exe and the test executables. The libraries they link are built once per
# machine and kept outside the clone by scripts/windows-deps.sh (the first build of Qt takes long: see
# docs/building-on-windows.md). Usage: scripts/build-windows.sh [build folder] [--no-gui]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$(realpath -m "${1:-build-windows}")"
gui=ON
[ "${2:-}" = --no-gui ] && gui=OFF
jobs="${VANDREL_WINDOWS_JOBS:-$(nproc)}"

scripts/install-deps.sh wine wine64 # the tests' emulator, used by CMake as the cross build's
# shellcheck source=scripts/windows-deps.sh
source scripts/windows-deps.sh
if [ "$gui" = ON ]; then windows_deps; else windows_deps --no-gui; fi

# CLI11 is header-only: a copy in the build keeps the host's /usr/include off the cross compiler's path.
headers="$build/host-headers"
mkdir -p "$headers/include" "$headers/share/cmake"
cp -a /usr/include/CLI "$headers/include/"
cp -a /usr/share/cmake/CLI11 "$headers/share/cmake/"

targets=(vandrel-cli engine_tests cli_tests)
options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
         -DVANDREL_BUILD_GUI="$gui" -DVANDREL_BUILD_BENCH=OFF -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON
         -DLibXml2_DIR="$(dirname "$(find "$libxml2_prefix" -name libxml2-config.cmake | head -1)")"
         -DGTest_DIR="$googletest_prefix/lib/cmake/GTest" -DCLI11_DIR="$headers/share/cmake/CLI11")
if [ "$gui" = ON ]; then
    options+=(-DVANDREL_WINDOWS_PREFIXES="$qt_prefix;$qscintilla_prefix" -DQt6_DIR="$qt_prefix/lib/cmake/Qt6"
              -DQT_HOST_PATH=/usr
              -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
              -DQSCINTILLA_LIBRARY="$qscintilla_prefix/lib/libqscintilla2_qt6.a"
              -DQSCINTILLA_INCLUDE_DIR="$qscintilla_prefix/include")
    targets=(all)
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
