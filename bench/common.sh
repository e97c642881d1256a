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
