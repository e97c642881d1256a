#!/usr/bin/env bash
# Alternates the desktop's large-file path (open, Remove duplicates, Save, offscreen, gui_remove_bench) with
# vandrel-cli remove on the same file, ROUNDS times: wall times and peak memory of each.
#   bench/large_compare.sh BUILD_DIR FILE [ROUNDS]      (a 1 GB FILE: python3 bench/gen_doc.py big FILE 5500000)
set -euo pipefail
build="$1"
file="$2"
rounds="${3:-3}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for round in $(seq "$rounds"); do
    echo "round $round"
    QT_QPA_PLATFORM=offscreen VANDREL_WINDOW_ONLY=1 VANDREL_SAVE_TO="$out/window.xml" \
        "$build/bench/gui_remove_bench" "$file" 2>/dev/null | grep -E "^open"
    /usr/bin/time -f "cli remove %e s, peak %M KB" "$build/cli/vandrel-cli" remove -n /catalog/item -k @id \
        -o "$out/cli.xml" "$file" 2>&1 | grep -E "^cli"
    cmp -s "$out/window.xml" "$out/cli.xml" && echo "same output" || echo "OUTPUTS DIFFER"
    rm -f "$out/window.xml" "$out/cli.xml"
done
