#!/usr/bin/env bash
# Source lists are explicit: every tracked C++ source must be named in the CMakeLists.txt of its folder or of a
# folder above it, so that a new file cannot be left out of the build unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
    dir="$(dirname "$file")"
    name="$(basename "$file")"
    found=0
    while :; do
        if [ -f "$dir/CMakeLists.txt" ] && grep -q "file(GLOB" "$dir/CMakeLists.txt"; then
            found=1 # a folder that still globs takes every file in it
            break
        fi
        rel="${file#"$dir"/}"
        if [ -f "$dir/CMakeLists.txt" ] && grep -qE "(^|[ /(])${rel//./\\.}([ )]|$)" "$dir/CMakeLists.txt"; then
            found=1
            break
        fi
        [ "$dir" = "." ] && break
        dir="$(dirname "$dir")"
    done
    if [ "$found" -eq 0 ]; then
        echo "not in any CMakeLists.txt source list: $file ($name)" >&2
        status=1
    fi
done < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/data/')
exit "$status"
