#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once normally, once under ASan/UBSan.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# --- Windows: the engine and vandrel-cli cross-built with mingw-w64, their tests run under Wine ---
scripts/build-windows.sh build-windows
scripts/test-windows.sh build-windows build/cli/vandrel-cli
# --- end of Windows ---
