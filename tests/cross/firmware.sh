#!/usr/bin/env bash
# A bare-metal Cortex-M4 build (arm-none-eabi-gcc, a 32-bit target with no operating system)
# embeds an image twice with the pgmembed installed for the host: as splash with CONST, whose
# array and struct are read-only and whose object has no .data, and as icon without, in
# initialised data. Each array is width x height bytes, and those bytes are the image's raster.
source "$(dirname "$0")/lib.sh"
need arm-none-eabi-gcc arm-none-eabi-nm arm-none-eabi-objcopy arm-none-eabi-readelf \
    arm-none-eabi-size python3

prefix=$scratch/prefix
install_host_pgmembed "$prefix"
image=$scratch/splash.pgm
make_image "$image" 20 7 # 140 bytes: not a whole number of rows of eight
raster_of "$image" >"$scratch/raster"

build=$scratch/build
cmake -S tests/cross/firmware -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchains/arm-none-eabi.cmake" \
    -Dpgmembed_DIR="$prefix/lib/cmake/pgmembed" -DIMAGE="$image" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; fail "configure"; }
cmake --build "$build" >"$build.build.log" 2>&1 || { cat "$build.build.log" >&2; fail "build"; }

objects=$build/CMakeFiles/firmware.dir/pgmembed/firmware
for name in splash icon; do
    [ -f "$objects/$name.c.obj" ] || fail "no object for the generated $name.c"
done
output_has 'Tag_CPU_arch_profile: Microcontroller' arm-none-eabi-readelf -A "$objects/splash.c.obj" ||
    fail "the object is not built for a microcontroller"
output_has 'Tag_THUMB_ISA_use: Thumb-2' arm-none-eabi-readelf -A "$objects/splash.c.obj" ||
    fail "the object is not Thumb-2"
arm-none-eabi-nm -S "$build/libfirmware.a" | tee "$scratch/nm"
arm-none-eabi-size "$objects/splash.c.obj" "$objects/icon.c.obj" | tee "$scratch/size"

# symbol, the nm kinds it may have, the section its bytes are in, its object
check_symbol() {
    local symbol=$1 kinds=$2 section=$3 object=$4 offset size kind
    read -r offset size kind < <(awk -v s="$symbol" '$4 == s { print $1, $2, $3 }' "$scratch/nm") ||
        fail "no $symbol in the library"
    [[ $kind == ["$kinds"] ]] || fail "$symbol is of kind $kind, not one of $kinds"
    if [[ $symbol == *data ]]; then
        [ "$((16#$size))" = 140 ] || fail "$symbol is $((16#$size)) bytes, not 20 x 7"
        arm-none-eabi-objcopy -O binary -j "$section" "$object" "$scratch/section.bin"
        python3 -c 'import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2], 16):][:int(sys.argv[3], 16)]
sys.exit(data != open(sys.argv[4], "rb").read())' "$scratch/section.bin" "$offset" "$size" \
            "$scratch/raster" || fail "the bytes of $symbol are not the image's raster"
    fi
}
check_symbol splashdata Rr .rodata "$objects/splash.c.obj"
check_symbol splashpgm Rr .rodata "$objects/splash.c.obj"
check_symbol icondata D .data "$objects/icon.c.obj"
check_symbol iconpgm D .data "$objects/icon.c.obj"

# The columns of arm-none-eabi-size: text data bss dec hex filename.
read -r _ data _ < <(awk '$6 ~ /splash\.c\.obj$/ { print $1, $2, $3 }' "$scratch/size")
[ "$data" = 0 ] || fail "the CONST image's object has $data bytes of .data, not 0"
read -r _ data _ < <(awk '$6 ~ /icon\.c\.obj$/ { print $1, $2, $3 }' "$scratch/size")
[ "$data" -ge 140 ] || fail "the plain image's object has $data bytes of .data, not its 140 and more"
echo "firmware: passed"
