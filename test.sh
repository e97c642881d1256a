#!/usr/bin/env bash
# Installs what is missing, checks format and source lists, builds, runs every test and clang-tidy: the engine and CLI
# alone (no Qt: the layering rule as a check), everything normally, and everything under ASan/UBSan.
# Warnings are errors in all three builds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

scripts/check-format.sh
scripts/check-sources.sh

cmake -S . -B build-nogui -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_GUI=OFF -DVANDREL_BUILD_BENCH=OFF \
    -DVANDREL_WERROR=ON >/dev/null
cmake --build build-nogui -j "$jobs"
ctest --test-dir build-nogui --output-on-failure -j "$jobs"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/tidy.sh build >build/tidy.log 2>&1 || { cat build/tidy.log; exit 1; }
if grep -E "(warning|error):" build/tidy.log; then echo "clang-tidy is not clean" >&2; exit 1; fi
scripts/test-package.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON -DVANDREL_BUILD_BENCH=OFF \
    -DVANDREL_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# --- Windows: the engine, vandrel-cli and the desktop program cross-built with mingw-w64, tested under Wine ---
# First the libraries they link, kept outside the clone and built once per machine: on a fresh machine Qt takes about
# 20 minutes of 2 cores (docs/building-on-windows.md), afterwards this step takes a second.
scripts/windows-deps.sh
scripts/build-windows.sh build-windows
scripts/test-windows.sh build-windows build/cli/vandrel-cli
scripts/test-windows-desktop.sh build-windows
scripts/test-windows-installer.sh build-windows
# --- end of Windows ---
