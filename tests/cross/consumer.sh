#!/usr/bin/env bash
# A project cross-built for aarch64 embeds an image with the pgmembed installed for the host,
# found through pgmembed_DIR and through CMAKE_FIND_ROOT_PATH_MODE_PACKAGE; its programs run under
# qemu-user and print the embedded bytes. As a subdirectory, pgmembed is built for the target
# and run under the emulator; with no emulator, configure stops and says what to do.
source "$(dirname "$0")/lib.sh"
need aarch64-linux-gnu-g++ qemu-aarch64 python3 readelf

prefix=$scratch/prefix
install_host_pgmembed "$prefix"
image=$scratch/logo.pgm
make_image "$image" 8 8
{ echo "8 8"; raster_of "$image"; } >"$scratch/expected"

check_consumer() { # name, cmake options...
    local name=$1 build=$scratch/$1 program
    shift
    cmake -S tests/consumer -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" \
        -DIMAGE="$image" "$@" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log" >&2; fail "$name: configure"; }
    cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 ||
        { cat "$build.build.log" >&2; fail "$name: build"; }
    for program in show_c show_cxx; do
        is_aarch64 "$build/$program" ||
            fail "$name: $program is not an aarch64 program"
        qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/$program" >"$build/$program.out"
        cmp "$scratch/expected" "$build/$program.out" || fail "$name: $program prints other bytes"
    done
    echo "ok: $name"
}

check_consumer pgmembed_DIR -Dpgmembed_DIR="$prefix/lib/cmake/pgmembed"
check_consumer prefix-path -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH
check_consumer subdirectory -DPGMEMBED_SOURCE_DIR="$source"
is_aarch64 "$scratch/subdirectory/pgmembed/pgmembed" ||
    fail "subdirectory: pgmembed was not built for the target"

# The installed package is found even where the toolchain's own find rules would not look.
if cmake -S tests/consumer -B "$scratch/not-found" -DIMAGE="$image" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$scratch/not-found.log" 2>&1; then
    fail "the toolchain's ONLY mode found a package outside the target's root; the check above proves nothing"
fi

for option in SOURCE FETCH; do
    log=$scratch/no-emulator-$option.log
    if cmake -S tests/consumer -B "$scratch/no-emulator-$option" -DIMAGE="$image" \
        -DCMAKE_TOOLCHAIN_FILE="$(aarch64_without_emulator)" -DPGMEMBED_${option}_DIR="$source" \
        >"$log" 2>&1; then
        fail "$option: configure went on with a pgmembed the host cannot run"
    fi
    text=$(tr -s ' \n' '  ' <"$log")
    for words in "which the host cannot run" "find_package(pgmembed)" "-Dpgmembed_DIR=" \
        "CMAKE_FIND_ROOT_PATH_MODE_PACKAGE" "CMAKE_CROSSCOMPILING_EMULATOR"; do
        grep -qF -- "$words" <<<"$text" || { cat "$log" >&2; fail "$option: the message lacks '$words'"; }
    done
    echo "ok: $option without an emulator stops with the message"
done
sed -n '/CMake Error/,/^$/p' "$scratch/no-emulator-SOURCE.log"
echo "cross consumer: passed"
