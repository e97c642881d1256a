#!/usr/bin/env bash
# Streamed removal at scale: a generated 1 GB catalog (about 1.8 million duplicates) against libxml2's
# parse+write floor on the same file, then a 10 GB catalog generated for the run and deleted after it.
# The seen keys are what a stream keeps, so the 10 GB catalog has as many distinct keys as the 1 GB one by
# default (memory must not grow with the file); DISTINCT_10G=0 scales them with it (about 36.7 million keys).
# Reports wall time and peak memory (RSS) of each command, and their ratios to the floor.
#   bench/stream_scale.sh
# Environment: VANDREL_CLI (default build/cli/vandrel-cli), BENCH_WORK (scratch folder, default a new
# temporary one, removed at the end), ITEMS_1G (5500000), ITEMS_10G (55000000, 0 skips the 10 GB run),
# DISTINCT_10G (3666667, the 1 GB catalog's distinct keys; 0: no limit),
# FLOOR (1: also run xmllint on the 1 GB file; it needs about 11 GB of memory).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
cli="${VANDREL_CLI:-$(dirname "$here")/build/cli/vandrel-cli}"
bench_work

# measure LABEL COMMAND...: prints wall seconds and peak MiB, keeps them in LAST_WALL and LAST_MIB.
measure()
{
    local label="$1"
    shift
    bench_time "$label" "$@"
    LAST_WALL="$bench_wall"
    LAST_MIB=$((bench_kib / 1024))
    printf '%-44s %9.2f s %8d MiB\n' "$label" "$LAST_WALL" "$LAST_MIB"
}

echo "$(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -f "$work/1g.xml" ] || python3 "$here/gen_doc.py" big "$work/1g.xml" "${ITEMS_1G:-5500000}"
echo "1 GB catalog: $(du -m "$work/1g.xml" | cut -f1) MB"
measure "vandrel-cli remove -n /catalog/item -k @id" "$cli" remove -n /catalog/item -k @id -o "$work/out.xml" "$work/1g.xml"
stream_wall=$LAST_WALL stream_mib=$LAST_MIB
measure "vandrel-cli remove -n //item -k @id" "$cli" remove -n //item -k @id -o "$work/out.xml" "$work/1g.xml"
if [ "${FLOOR:-1}" = 1 ]; then
    measure "floor: xmllint parse+write" xmllint --output "$work/floor.xml" "$work/1g.xml"
    awk -v w="$stream_wall" -v m="$stream_mib" -v fw="$LAST_WALL" -v fm="$LAST_MIB" \
        'BEGIN { printf "stream / floor: time %.2f, memory %.3f\n", w / fw, m / fm }'
fi
rm -f "$work/out.xml" "$work/floor.xml"

items10="${ITEMS_10G:-55000000}"
if [ "$items10" != 0 ]; then
    python3 "$here/gen_doc.py" big "$work/10g.xml" "$items10" "${DISTINCT_10G:-3666667}"
    echo "10 GB catalog: $(du -m "$work/10g.xml" | cut -f1) MB"
    measure "vandrel-cli remove -n /catalog/item -k @id" "$cli" remove -n /catalog/item -k @id -o "$work/out.xml" \
        "$work/10g.xml"
    rm -f "$work/10g.xml" "$work/out.xml"
fi
