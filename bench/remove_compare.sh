#!/usr/bin/env bash
# vandrel-cli remove on a generated ~100 MB catalog against libxml2's own floor (xmllint parsing and writing the
# same file), keyed by @id and by the whole node (v:node(.)), runs alternated so that every command meets the same
# load; best wall time and its run's peak RSS.
#   bench/remove_compare.sh [EXTRA_CLI...]
# Each EXTRA_CLI (another vandrel-cli build, say last release's) runs the same removal beside the current one.
# Environment: VANDREL_CLI (default build/cli/vandrel-cli), BENCH_ITEMS (550000), ROUNDS (3),
# BENCH_WORK (scratch folder, default a new temporary one, removed at the end), REMOVE_ARGS (extra options for
# the current build, e.g. "--no-stream").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
cli="${VANDREL_CLI:-$(dirname "$here")/build/cli/vandrel-cli}"
items="${BENCH_ITEMS:-550000}"
rounds="${ROUNDS:-3}"
bench_work
[ -f "$work/big.xml" ] || python3 "$here/gen_doc.py" big "$work/big.xml" "$items"
echo "input: $(du -m "$work/big.xml" | cut -f1) MB, $items items; $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A best best_rss
labels=()
# run LABEL COMMAND...: one timed run; keeps the best wall time and that run's peak RSS.
run()
{
    local label="$1"
    shift
    [[ " ${labels[*]} " == *" $label "* ]] || labels+=("$label")
    bench_time "$label" "$@"
    wall="$bench_wall"
    rss="$bench_kib"
    if [ -z "${best[$label]:-}" ] || awk -v a="$wall" -v b="${best[$label]}" 'BEGIN { exit !(a < b) }'; then
        best[$label]="$wall"
        best_rss[$label]="$rss"
    fi
}

for ((round = 0; round < rounds; round++)); do
    run "floor: xmllint parse+write" xmllint --output "$work/floor.xml" "$work/big.xml"
    # shellcheck disable=SC2086
    run "remove -n /catalog/item" "$cli" remove ${REMOVE_ARGS:-} -n /catalog/item -k @id -o "$work/out.xml" "$work/big.xml"
    # shellcheck disable=SC2086
    run "remove -n //item" "$cli" remove ${REMOVE_ARGS:-} -n //item -k @id -o "$work/out.xml" "$work/big.xml"
    # The whole-node key reads every candidate's content, where @id lets the stream skip it.
    # shellcheck disable=SC2086
    run "remove -k v:node(.)" "$cli" remove ${REMOVE_ARGS:-} -n /catalog/item -k "v:node(.)" -o "$work/out.xml" \
        "$work/big.xml"
    for extra in "$@"; do
        run "$extra" "$extra" remove -n /catalog/item -k @id -o "$work/out-extra.xml" "$work/big.xml"
    done
done
floor="floor: xmllint parse+write"
printf '%-40s %8s %10s %8s %8s\n' command "wall s" "peak MiB" "x time" "x mem"
for label in "${labels[@]}"; do
    awk -v l="$label" -v w="${best[$label]}" -v r="${best_rss[$label]}" -v fw="${best[$floor]}" -v fr="${best_rss[$floor]}" \
        'BEGIN { printf "%-40s %8.2f %10.0f %8.2f %8.2f\n", l, w, r / 1024, w / fw, r / fr }'
done
