#!/usr/bin/env bash
# Line and branch coverage of src/ by the whole test suite, from a clang build with source-based
# coverage. Prints the report; the HTML version goes to build-coverage/html/.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-coverage
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DPGMEMBED_COVERAGE=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -rf "$dir/profiles" && mkdir -p "$dir/profiles"
LLVM_PROFILE_FILE="$PWD/$dir/profiles/%p-%m.profraw" ctest --test-dir "$dir" -j "$(nproc)" \
    --output-on-failure
llvm-profdata merge -sparse "$dir"/profiles/*.profraw -o "$dir/merged.profdata"
objects=("$dir/pgmembed" -object "$dir/tests/pgmembed_unit_tests")
llvm-cov report "${objects[@]}" -instr-profile="$dir/merged.profdata" -show-region-summary=false \
    "$PWD/src"
llvm-cov show "${objects[@]}" -instr-profile="$dir/merged.profdata" -format=html \
    -show-branches=count -output-dir="$dir/html" "$PWD/src" >/dev/null
echo "HTML report: $dir/html/index.html"
