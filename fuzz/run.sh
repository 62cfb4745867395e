#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer with ASan and UBSan), replays their corpora and fuzzes
# each for the given number of seconds (default 60). New inputs go to a scratch folder. A crash,
# leak, timeout or running out of memory fails the script with the name of the input that caused
# it, kept in build-fuzz/artifacts/<name>/; once fixed, add it to fuzz/corpus/<name>/.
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
    # Earlier crash files stay; this run's are those newer than the mark.
    artifacts=build-fuzz/artifacts/$name
    mkdir -p "$artifacts"
    touch "$scratch/$name.start"
    log=$scratch/$name.log
    echo "fuzz_$name: $seconds s"
    # The log is read afterwards, not piped, so that the fuzzer's own status is the one tested.
    status=0
    build-fuzz/fuzz/fuzz_$name -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1 ||
        status=$?
    if [ "$status" -eq 0 ]; then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$log" || true
        continue
    fi
    # Everything but the progress lines: the report and its stack.
    grep -vE '^#[0-9]+' "$log" >&2 || true
    found=$(find "$artifacts" -type f -newer "$scratch/$name.start" | sort | paste -sd ' ' -)
    echo "fuzz_$name failed with status $status: ${found:-no crash file in $artifacts/}" >&2
    exit 1
done
