#!/usr/bin/env bash
# batch --across against batch without it, whole processes by /usr/bin/time -v: FILES catalogs of about 10 MB each
# (gen_doc.py parts: 55,000 items keyed by @id, 30 % of them with the key of an item of another file), runs
# alternated so that both meet the same load; prints each run's wall time and peak memory, the best of each and
# the median ratio of the run pairs, the keys the run held, and the load average.
# Environment: VANDREL_CLI (default build/cli/vandrel-cli), BENCH_WORK (scratch folder, default a new temporary
# one, removed at the end; an existing one keeps its generated parts for the next run), ACROSS_FILES (100),
# ACROSS_ITEMS (55000), ACROSS_SHARED (30), RUNS (3), JOBS (2), ACROSS_ARGS (extra arguments for both, such as
# --no-stream).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(dirname "$here")"
cli="${VANDREL_CLI:-$root/build/cli/vandrel-cli}"
files="${ACROSS_FILES:-100}"
items="${ACROSS_ITEMS:-55000}"
shared="${ACROSS_SHARED:-30}"
runs="${RUNS:-3}"
jobs="${JOBS:-2}"
read -r -a extra <<<"${ACROSS_ARGS:-}"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -x "$cli" ] || { echo "build vandrel-cli first: $cli" >&2; exit 1; }

bench_work
parts="$work/parts-$files-$items-$shared"
if [ ! -d "$parts" ]; then
    python3 "$here/gen_doc.py" parts "$parts.tmp" "$files" "$items" "$shared"
    mv "$parts.tmp" "$parts"
fi
mapfile -t inputs < <(find "$parts" -name '*.xml' | sort)
echo "input: ${#inputs[@]} files, $(du -sm "$parts" | cut -f1) MB, $items items each, $shared % keyed as in" \
     "other files; $(nproc) cores; -j $jobs ${extra[*]}"

# run LABEL ARGS...: one batch into a fresh folder; sets T (s) and M (KiB) and prints them.
run()
{
    local label="$1"
    shift
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -v -o "$work/time.txt" "$cli" batch -n /catalog/item -k @id -j "$jobs" "${extra[@]}" "$@" \
        -d "$work/out" "${inputs[@]}" >"$work/log.txt" 2>"$work/stderr.txt" || {
        echo "$label failed:" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    }
    T="$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
         for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$work/time.txt")"
    M="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
    printf '%-28s %8.2f s %9.1f MiB   load %s\n' "$label" "$T" "$(awk -v k="$M" 'BEGIN { print k / 1024 }')" \
        "$(cut -d' ' -f1 /proc/loadavg)"
}

cat "${inputs[@]}" >/dev/null # both start from the page cache

ratios=()
best_plain="" best_across="" rss_plain="" rss_across=""
for ((r = 1; r <= runs; r++)); do
    # Alternated, and the one that goes first alternates too.
    for which in $([ $((r % 2)) -eq 1 ] && echo "plain across" || echo "across plain"); do
        if [ "$which" = plain ]; then
            run "batch -j $jobs (run $r)"
            tp="$T"
            { [ -z "$best_plain" ] || awk -v a="$T" -v b="$best_plain" 'BEGIN { exit !(a < b) }'; } &&
                best_plain="$T" rss_plain="$M"
        else
            run "batch --across -j $jobs (run $r)" --across
            ta="$T"
            { [ -z "$best_across" ] || awk -v a="$T" -v b="$best_across" 'BEGIN { exit !(a < b) }'; } &&
                best_across="$T" rss_across="$M"
            removed="$(awk '/duplicate node\(s\) removed/ { s += $1 } END { print s }' "$work/log.txt")"
            earlier="$(awk '/already in an earlier file/ { s += $1 } END { print s }' "$work/log.txt")"
        fi
    done
    ratios+=("$(awk -v a="$ta" -v b="$tp" 'BEGIN { printf "%.2f", a / b }')")
done
rm -rf "$work/out"
echo "best: without ${best_plain} s ($(awk -v k="$rss_plain" 'BEGIN { printf "%.1f", k / 1024 }') MiB)," \
     "--across ${best_across} s ($(awk -v k="$rss_across" 'BEGIN { printf "%.1f", k / 1024 }') MiB)"
echo "--across / without: $(awk -v a="$best_across" -v b="$best_plain" 'BEGIN { printf "%.2f", a / b }') (best runs)," \
     "median of the run pairs $(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
echo "--across removed $removed nodes, $earlier of them because an earlier file holds their key"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
