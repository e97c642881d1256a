#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy; its HeaderFilterRegex takes in our own headers) over the project's sources.
# Usage: scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]   (the build folder must have been built: moc output is needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
filter="${2:-^(?!.*/tests/).*/(engine|single|batch|shell|cli)/[^/]*\.cpp$}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure and build first (cmake -S . -B $build && cmake --build $build)" >&2
    exit 2
fi
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$filter"
