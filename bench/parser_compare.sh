#!/usr/bin/env bash
# The removal against the parser alone, in one run with alternated rounds so that every command meets the same
# load: the stream (-k @id and the whole-node key v:node(.)) against libxml2's reader reading the file and doing
# nothing else (xmllint --stream --noout), and --no-stream against the floor of every tool that builds the tree
# (build/bench/parse_save_floor: libxml2's parse into a tree and its save, nothing else). Prints each command's
# best and median wall time, its peak memory, and the ratios the targets are stated in.
#   bench/parser_compare.sh            a generated 100 MB catalog (550,000 items)
#   BENCH_ITEMS=5500000 bench/parser_compare.sh     1 GB (the floor then needs about 11 GB of memory)
# Environment: VANDREL_CLI (default build/cli/vandrel-cli), FLOOR (default build/bench/parse_save_floor),
# BENCH_ITEMS (550000), ROUNDS (5), BENCH_WORK (scratch folder, default a new temporary one, removed at the end;
# a catalog already there is reused).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(dirname "$here")"
cli="${VANDREL_CLI:-$root/build/cli/vandrel-cli}"
floor_bin="${FLOOR:-$root/build/bench/parse_save_floor}"
items="${BENCH_ITEMS:-550000}"
rounds="${ROUNDS:-5}"
for tool in "$cli" "$floor_bin"; do
    [ -x "$tool" ] || {
        echo "$tool is missing: build first (cmake --build build)" >&2
        exit 1
    }
done
command -v xmllint >/dev/null || {
    echo "xmllint is missing (apt-get install libxml2-utils)" >&2
    exit 1
}
bench_work
input="$work/catalog-$items.xml"
[ -f "$input" ] || python3 "$here/gen_doc.py" big "$input" "$items"
echo "input: $(du -mL "$input" | cut -f1) MB, $items items; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A walls rss
labels=()
# run LABEL COMMAND...: one timed run; its wall time and peak RSS (KiB) are kept under LABEL.
run()
{
    local label="$1"
    shift
    [[ " ${labels[*]} " == *" $label "* ]] || labels+=("$label")
    bench_time "$label" "$@"
    local wall="$bench_wall" kib="$bench_kib"
    walls[$label]="${walls[$label]:-} $wall"
    if [ -z "${rss[$label]:-}" ] || [ "$kib" -gt "${rss[$label]}" ]; then rss[$label]="$kib"; fi
}

reader="reader: xmllint --stream --noout"
floor="floor: parse+save (parse_save_floor)"
stream="stream -k @id"
node="stream -k v:node(.)"
tree="--no-stream -k @id"
for ((round = 0; round < rounds; round++)); do
    run "$reader" xmllint --stream --noout "$input"
    run "$stream" "$cli" remove -n /catalog/item -k @id -o "$work/out.xml" "$input"
    run "$node" "$cli" remove -n /catalog/item -k "v:node(.)" -o "$work/out.xml" "$input"
    run "$floor" "$floor_bin" "$input" "$work/floor.xml"
    run "$tree" "$cli" remove --no-stream -n /catalog/item -k @id -o "$work/out.xml" "$input"
done
rm -f "$work/out.xml" "$work/floor.xml"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"

# stat LABEL: "best median" of the label's wall times.
stat()
{
    tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }'
}
printf '%-40s %8s %8s %10s\n' command "best s" "median s" "peak MiB"
for label in "${labels[@]}"; do
    read -r best median <<<"$(stat "$label")"
    printf '%-40s %8.2f %8.2f %10.0f\n' "$label" "$best" "$median" "$((rss[$label] / 1024))"
done
# ratio NAME A B TARGET: A's best and median over B's.
ratio()
{
    local a b
    read -r -a a <<<"$(stat "$2")"
    read -r -a b <<<"$(stat "$3")"
    awk -v n="$1" -v a1="${a[0]}" -v a2="${a[1]}" -v b1="${b[0]}" -v b2="${b[1]}" -v t="$4" \
        'BEGIN { printf "%-46s best %5.2f  median %5.2f  (target %s)\n", n, a1 / b1, a2 / b2, t }'
}
echo
ratio "stream @id / reader alone" "$stream" "$reader" "<= 1.2"
ratio "stream v:node(.) / stream @id" "$node" "$stream" "<= 1.5"
ratio "--no-stream / floor" "$tree" "$floor" "<= 1.15"
awk -v a="${rss[$tree]}" -v b="${rss[$floor]}" \
    'BEGIN { printf "%-46s %5.2f  (target <= 0.85)\n", "--no-stream / floor, peak memory", a / b }'
