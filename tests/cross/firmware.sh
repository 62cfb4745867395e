#!/usr/bin/env bash
# A bare-metal Cortex-M4 build (arm-none-eabi-gcc, a 32-bit target with no operating system)
# embeds an image with the pgmembed installed for the host. The object holds <name>data at
# width x height bytes, and those bytes are the image's raster.
source "$(dirname "$0")/lib.sh"
need arm-none-eabi-gcc arm-none-eabi-nm arm-none-eabi-objcopy arm-none-eabi-readelf python3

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

object=$build/CMakeFiles/firmware.dir/pgmembed/firmware/splash.c.obj
[ -f "$object" ] || fail "no object for the generated splash.c"
output_has 'Tag_CPU_arch_profile: Microcontroller' arm-none-eabi-readelf -A "$object" ||
    fail "the object is not built for a microcontroller"
output_has 'Tag_THUMB_ISA_use: Thumb-2' arm-none-eabi-readelf -A "$object" ||
    fail "the object is not Thumb-2"
arm-none-eabi-nm -S "$build/libfirmware.a" | tee "$scratch/nm"
read -r offset size kind < <(awk '$4 == "splashdata" { print $1, $2, $3 }' "$scratch/nm")
[ "$((16#$size))" = 140 ] || fail "splashdata is $((16#$size)) bytes, not 20 x 7"
[ "$kind" = D ] || fail "splashdata is in section kind $kind, not initialised data"

arm-none-eabi-objcopy -O binary -j .data "$object" "$scratch/data.bin"
python3 -c 'import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2], 16):][:int(sys.argv[3], 16)]
sys.exit(data != open(sys.argv[4], "rb").read())' "$scratch/data.bin" "$offset" "$size" "$scratch/raster" ||
    fail "the bytes of splashdata are not the image's raster"
echo "firmware: passed"
