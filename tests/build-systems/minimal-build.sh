#!/usr/bin/env bash
# Configures and builds pgmembed as a user without GoogleTest or Python would, and converts the
# sample with the result: configure says in one line that the unit tests are left out, and goes on.
# Then once more with no C compiler either: pgmembed itself is C++ alone.
#   usage: minimal-build.sh [build folder]   (default build-minimal)
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cd "$source"
dir=${1:-build-minimal}
rm -rf "$dir"
log=$(cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON 2>&1) || { echo "$log"; exit 1; }
grep -x -- '-- GoogleTest not found: the unit tests are not built' <<<"$log" ||
    { echo "$log"; fail "configure did not say that the unit tests are left out"; }
cmake --build "$dir" -j "$jobs" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$dir/pgmembed" examples/sample.pgm "$out/sample.c"
grep -q '^unsigned char examples_sampledata\[512\] = {$' "$out/sample.c"
cc -c -o "$out/sample.o" "$out/sample.c"
echo "built and converted the sample without GoogleTest or Python"

rm -rf "$dir"
log=$(CC=/nonexistent/cc cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) ||
    { echo "$log"; fail "configure failed without a C compiler"; }
grep -x -- '-- No C compiler: the example and all tests but the unit tests are left out' \
    <<<"$log" || { echo "$log"; fail "configure did not say that the example is left out"; }
cmake --build "$dir" -j "$jobs" >/dev/null
mkdir "$out/noc"
"$dir/pgmembed" examples/sample.pgm "$out/noc/sample.c"
cmp <(sed 1d "$out/sample.c") <(sed 1d "$out/noc/sample.c")
echo "built and converted the sample without a C compiler"
