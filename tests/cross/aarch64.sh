#!/usr/bin/env bash
# Cross-builds pgmembed for Linux on aarch64 and runs its unit and end-to-end tests, the example
# and the man page check under qemu-user. Then the same build without an emulator: it succeeds,
# says once that it leaves out what would run the program, and leaves it out.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need aarch64-linux-gnu-g++ qemu-aarch64 python3 readelf
need_googletest

cross_build "$toolchains/aarch64-linux-gnu.cmake"
is_aarch64 "$build/pgmembed" || fail "pgmembed is not an aarch64 program"
run_tests

build=$scratch/no-emulator
configure "$build" -DCMAKE_TOOLCHAIN_FILE="$(aarch64_without_emulator)"
notes=$(grep -c 'CMAKE_CROSSCOMPILING_EMULATOR' "$build.configure.log" || true)
[ "$notes" = 1 ] || fail "expected one configure message about the emulator, got $notes"
grep 'CMAKE_CROSSCOMPILING_EMULATOR' "$build.configure.log"
cmake --build "$build" -j "$jobs" >/dev/null
is_aarch64 "$build/pgmembed" || fail "pgmembed is not an aarch64 program"
[ ! -e "$build/examples/textart" ] || fail "the example was built without an emulator to run pgmembed"
output_has 'Total Tests: 0' ctest --test-dir "$build" -N || fail "tests were made without an emulator"
echo "aarch64: passed"
