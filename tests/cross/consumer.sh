#!/usr/bin/env bash
# A project cross-built for aarch64 embeds an image with the pgmembed installed for the host,
# found through pgmembed_DIR and through CMAKE_FIND_ROOT_PATH_MODE_PACKAGE; its programs run under
# qemu-user and print the embedded bytes. As a subdirectory, pgmembed is built for the target
# and run under the emulator; with no emulator, configure stops and says what to do.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need aarch64-linux-gnu-g++ qemu-aarch64 python3 readelf

prefix=$scratch/prefix
install_host_pgmembed "$prefix"
image=$scratch/logo.pgm
make_image "$image" 8 8
{ echo "8 8"; raster_of "$image"; } >"$scratch/expected"

check_consumer() { # name, cmake options...
    local name=$1 build=$scratch/$1 program
    shift
    logged "$build.configure.log" "$name: configure" cmake -S tests/build-systems/consumer -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" -DIMAGE="$image" "$@"
    logged "$build.build.log" "$name: build" cmake --build "$build" -j "$jobs"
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

# Configures the consumer, which must fail, and with a message that holds each of the words
# given (its lines joined): a configure that fails for another reason fails the test.
configure_fails() { # name, what it must say..., --, cmake options...
    local name=$1 log=$scratch/$1.log words=() text word
    shift
    while [ "$1" != -- ]; do
        words+=("$1")
        shift
    done
    shift
    if cmake -S tests/build-systems/consumer -B "$scratch/$name" -DIMAGE="$image" "$@" >"$log" 2>&1; then
        fail "$name: configure succeeded"
    fi
    text=$(tr -s ' \n' '  ' <"$log")
    for word in "${words[@]}"; do
        grep -qF -- "$word" <<<"$text" || { cat "$log" >&2; fail "$name: the message lacks '$word'"; }
    done
}

# The installed package is found even where the toolchain's own find rules would not look.
configure_fails not-found "(find_package):" \
    'Could not find a package configuration file provided by "pgmembed"' -- \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/aarch64-linux-gnu.cmake" -DCMAKE_PREFIX_PATH="$prefix"
echo "ok: the toolchain's own find rules do not find the package"

# FetchContent of this source tree, in lines that the consumer includes.
cat >"$scratch/fetch.cmake" <<EOF
include(FetchContent)
FetchContent_Declare(pgmembed SOURCE_DIR "$source")
FetchContent_MakeAvailable(pgmembed)
EOF
for option in PGMEMBED_SOURCE_DIR="$source" PGMEMBED_FETCH="$scratch/fetch.cmake"; do
    name=${option%%=*}
    configure_fails "no-emulator-$name" "which the host cannot run" "find_package(pgmembed)" \
        "-Dpgmembed_DIR=" "CMAKE_FIND_ROOT_PATH_MODE_PACKAGE" "CMAKE_CROSSCOMPILING_EMULATOR" -- \
        -DCMAKE_TOOLCHAIN_FILE="$(aarch64_without_emulator)" -D"$option"
    echo "ok: $name without an emulator stops with the message"
done
sed -n '/CMake Error/,/^$/p' "$scratch/no-emulator-PGMEMBED_SOURCE_DIR.log"
echo "cross consumer: passed"
