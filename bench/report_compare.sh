#!/usr/bin/env bash
# Alternates the desktop's large-file Show duplicates (open, Show duplicates, offscreen, gui_remove_bench with
# VANDREL_SHOW_ONLY=1) with vandrel-cli report streamed and, unless NO_TREE=1, vandrel-cli report --no-stream on the
# same file, ROUNDS times: wall times and peak memory of each, and whether the three reports are the same bytes.
#   bench/report_compare.sh BUILD_DIR FILE [ROUNDS]      (a 1 GB FILE: python3 bench/gen_doc.py big FILE 5500000)
set -euo pipefail
build="$1"
file="$2"
rounds="${3:-3}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for round in $(seq "$rounds"); do
    echo "round $round"
    QT_QPA_PLATFORM=offscreen VANDREL_WINDOW_ONLY=1 VANDREL_SHOW_ONLY=1 VANDREL_SAVE_TO="$out/window.xml" \
        "$build/bench/gui_remove_bench" "$file" 2>/dev/null | grep -E "^open|^resident"
    /usr/bin/time -f "cli report %e s, peak %M KB" "$build/cli/vandrel-cli" report -n /catalog/item -k @id \
        "$file" 2>&1 >"$out/cli.xml" | grep -E "^cli"
    cmp -s "$out/window.xml" "$out/cli.xml" && echo "window: same report" || echo "WINDOW'S REPORT DIFFERS"
    if [ "${NO_TREE:-0}" != 1 ]; then
        /usr/bin/time -f "cli report --no-stream %e s, peak %M KB" "$build/cli/vandrel-cli" report --no-stream \
            -n /catalog/item -k @id "$file" 2>&1 >"$out/tree.xml" | grep -E "^cli"
        cmp -s "$out/tree.xml" "$out/cli.xml" && echo "tree: same report" || echo "TREE'S REPORT DIFFERS"
    fi
    rm -f "$out"/*.xml
done
