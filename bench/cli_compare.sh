#!/usr/bin/env bash
# Measures vandrel-cli side by side with other tools doing the same job, whole processes, by /usr/bin/time -v:
#   1. remove on a ~100 MB catalog (550,000 items keyed by @id, a third of them duplicates) against
#      xmllint parsing and writing the same file, xsltproc running a Muenchian-key stylesheet, and a Python
#      lxml script when lxml can be imported;
#   2. batch -j 2 against -j 1 over 1,000 small catalogs.
# Environment: VANDREL_CLI (default build/cli/vandrel-cli, built if missing), BENCH_WORK (scratch folder,
# default a new temporary one, removed at the end), BENCH_ITEMS (550000), BENCH_FILES (1000), RUNS (3: the
# best wall time of that many runs is kept, with that run's peak memory), XSLT_RUNS (1), BATCH_RUNS (5: -j 1
# and -j 2 alternate, so both meet the same load), BENCH_PARTS ("big batch": which parts run).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(dirname "$here")"
cli="${VANDREL_CLI:-$root/build/cli/vandrel-cli}"
items="${BENCH_ITEMS:-550000}"
files="${BENCH_FILES:-1000}"
runs="${RUNS:-3}"
xslt_runs="${XSLT_RUNS:-1}"
batch_runs="${BATCH_RUNS:-5}"
parts="${BENCH_PARTS:-big batch}"

# Bench-only tools, installed when missing.
need=()
command -v xmllint >/dev/null || need+=(libxml2-utils)
command -v xsltproc >/dev/null || need+=(xsltproc)
command -v xmlstarlet >/dev/null || need+=(xmlstarlet)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
if [ ! -x "$cli" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_GUI=OFF >/dev/null
    cmake --build "$root/build" --target vandrel-cli -j "$(nproc)"
fi

bench_work

# measure LABEL RUNS COMMAND...: keeps the best wall time (s) and that run's peak RSS (KiB) in RESULT_<LABEL>.
declare -A wall rss
measure()
{
    local label="$1" count="$2"
    shift 2
    local best="" best_rss="" i
    for ((i = 0; i < count; i++)); do
        [ -n "${BEFORE_RUN:-}" ] && eval "$BEFORE_RUN"
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
            echo "$label failed:" >&2
            cat "$work/stderr.txt" >&2
            exit 1
        }
        local t m
        t="$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
             for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$work/time.txt")"
        m="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best="$t"
            best_rss="$m"
        fi
    done
    wall[$label]="$best"
    rss[$label]="$best_rss"
    printf '%-34s %9.2f s %10.1f MiB\n' "$label" "$best" "$(awk -v k="$best_rss" 'BEGIN { print k / 1024 }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

count_items() { xmlstarlet sel -t -v 'count(/catalog/item)' "$1"; }

if [[ " $parts " == *" big "* ]]; then
echo "== one large document"
python3 "$here/gen_doc.py" big "$work/big.xml" "$items"
echo "input: $(du -m "$work/big.xml" | cut -f1) MB, $items items; $(nproc) cores"
printf '%-34s %11s %14s\n' "tool" "wall" "peak RSS"
measure "xmllint --output (parse+write)" "$runs" xmllint --output "$work/xmllint.xml" "$work/big.xml"
measure "vandrel-cli remove" "$runs" "$cli" remove -n /catalog/item -k @id -o "$work/vandrel.xml" "$work/big.xml"
measure "xsltproc Muenchian" "$xslt_runs" xsltproc -o "$work/xslt.xml" "$here/dedup_muenchian.xsl" "$work/big.xml"
lxml_python=""
for py in python3 /usr/bin/python3; do
    if "$py" -c 'import lxml' 2>/dev/null; then lxml_python="$py"; break; fi
done
if [ -n "$lxml_python" ]; then
    measure "python lxml" "$runs" "$lxml_python" "$here/lxml_dedup.py" "$work/big.xml" "$work/lxml.xml"
else
    echo "python lxml: skipped (lxml cannot be imported)"
fi

kept_vandrel="$(count_items "$work/vandrel.xml")"
kept_xslt="$(count_items "$work/xslt.xml")"
echo "items kept: vandrel-cli $kept_vandrel, xsltproc $kept_xslt"
[ "$kept_vandrel" = "$kept_xslt" ] || { echo "the outputs disagree" >&2; exit 1; }

echo "vandrel-cli / xmllint: time $(ratio "${wall[vandrel-cli remove]}" "${wall[xmllint --output (parse+write)]}")," \
     "memory $(ratio "${rss[vandrel-cli remove]}" "${rss[xmllint --output (parse+write)]}")"
echo "xsltproc / vandrel-cli: time $(ratio "${wall[xsltproc Muenchian]}" "${wall[vandrel-cli remove]}")"
if [ -n "$lxml_python" ]; then
    echo "python lxml / vandrel-cli: time $(ratio "${wall[python lxml]}" "${wall[vandrel-cli remove]}")"
fi
rm -f "$work"/big.xml "$work"/xmllint.xml "$work"/vandrel.xml "$work"/xslt.xml "$work"/lxml.xml
fi

if [[ " $parts " == *" batch "* ]]; then
echo
echo "== batch over $files small files"
python3 "$here/gen_doc.py" small "$work/small" "$files"
mapfile -t inputs < <(find "$work/small" -name '*.xml' | sort)
BEFORE_RUN='rm -rf "$work/out" && mkdir "$work/out"'
declare -A best_batch
pair_ratios=()
for ((r = 0; r < batch_runs; r++)); do
    for jobs in 1 2; do
        measure "vandrel-cli batch -j $jobs (run $((r + 1)))" 1 "$cli" batch -n /catalog/item -k @id -j "$jobs" \
            -d "$work/out" "${inputs[@]}"
        t="${wall[vandrel-cli batch -j $jobs (run $((r + 1)))]}"
        if [ -z "${best_batch[$jobs]:-}" ] || awk -v a="$t" -v b="${best_batch[$jobs]}" 'BEGIN { exit !(a < b) }'; then
            best_batch[$jobs]="$t"
        fi
    done
    pair_ratios+=("$(ratio "${wall[vandrel-cli batch -j 1 (run $((r + 1)))]}" "${wall[vandrel-cli batch -j 2 (run $((r + 1)))]}")")
done
wall[vandrel-cli batch -j 1]="${best_batch[1]}"
wall[vandrel-cli batch -j 2]="${best_batch[2]}"
echo "best: -j 1 ${best_batch[1]} s, -j 2 ${best_batch[2]} s"
unset BEFORE_RUN
echo "batch -j 1 / -j 2: time $(ratio "${wall[vandrel-cli batch -j 1]}" "${wall[vandrel-cli batch -j 2]}") (best runs)," \
     "median of the run pairs $(printf '%s\n' "${pair_ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
