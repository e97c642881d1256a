# shellcheck shell=bash
# Sourced by the bench scripts: helpers they share.

# bench_work: sets work to the scratch folder, BENCH_WORK when it is given (created if missing, kept at the end),
# else a new temporary one removed at the exit.
bench_work()
{
    if [ -n "${BENCH_WORK:-}" ]; then
        work="$BENCH_WORK"
        mkdir -p "$work"
    else
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
    fi
}

# bench_time LABEL COMMAND...: runs COMMAND once under /usr/bin/time, its output dropped, and sets bench_wall (s) and
# bench_kib (peak resident memory, KiB); a failed COMMAND ends the script with its standard error.
bench_time()
{
    local label="$1"
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
        echo "$label failed:" >&2
        cat "$work/err.txt" >&2
        exit 1
    }
    # shellcheck disable=SC2034 # read by the caller
    read -r bench_wall bench_kib <"$work/time.txt"
}
