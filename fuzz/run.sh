#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer with ASan and UBSan), replays their corpora and fuzzes
# each for the given number of seconds (default 60). New inputs go to a scratch folder; a crash
# leaves crash-* here, to be added to fuzz/corpus/<name>/ as a regression once fixed.
#   usage: bash fuzz/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGMEMBED_FUZZ=ON -DPGMEMBED_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_convert fuzz_names
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in convert names; do
    mkdir -p "$scratch/$name"
    echo "fuzz_$name: $seconds s"
    build-fuzz/fuzz/fuzz_$name -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        "$scratch/$name" "fuzz/corpus/$name" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done|==|SUMMARY)|ERROR' || true
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$name failed" >&2; exit 1; }
done
