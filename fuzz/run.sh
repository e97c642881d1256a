#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz and runs one or all of them, one after the other, for N seconds each.
#   fuzz/run.sh [seconds] [target...]     targets: load xpath remove names stream (default: all)
# Each target works on fuzz/corpus-run/<target>/ (a git-ignored copy of fuzz/corpus/<target>/ that grows);
# crashes, timeouts and leaks land in fuzz/corpus-run/artifacts/<target>/.
# KEEP_GOING=1 runs one forked worker that records a finding and goes on, instead of stopping at the first one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(load xpath remove names stream)

CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S . -B build-fuzz -DVANDREL_FUZZ=ON -DVANDREL_BUILD_GUI=OFF \
    -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz -j "${JOBS:-2}"

status=0
for target in "${targets[@]}"; do
    mkdir -p "fuzz/corpus-run/$target" "fuzz/corpus-run/artifacts/$target"
    cp -n "fuzz/corpus/$target"/* "fuzz/corpus-run/$target/"
    dict=()
    keep=()
    [ "${KEEP_GOING:-0}" = 1 ] && keep=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    case "$target" in
    load) dict=(-dict=fuzz/dict/xml.dict) ;;
    xpath | remove | stream)
        cat fuzz/dict/xml.dict fuzz/dict/xpath.dict >"fuzz/corpus-run/$target.dict"
        dict=(-dict="fuzz/corpus-run/$target.dict")
        ;;
    esac
    echo "== fuzz_$target for ${seconds}s"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
        "build-fuzz/fuzz/fuzz_$target" "${dict[@]}" "${keep[@]}" -max_len=10000 -timeout=10 -rss_limit_mb=2048 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="fuzz/corpus-run/artifacts/$target/" \
        "fuzz/corpus-run/$target" || status=$?
done
exit $status
