#!/usr/bin/env bash
# A bare-metal Cortex-M4 build (arm-none-eabi-gcc, a 32-bit target with no operating system)
# embeds an image twice with the pgmembed installed for the host: as splash with CONST, whose
# array and struct are read-only and whose object has no .data, and as icon without, in
# initialised data. Each array is width x height bytes, and those bytes are the image's raster. A
# 128 x 64 PBM logo embedded with BITS 1 PAGES CONST is 1 KiB of read-only data, no .data, holding
# the display's pages: each byte 8 rows of one column, the top one in bit 0, white 1.
# Then a program linked with a script of memory regions places a 320 x 240 image in external
# QSPI flash, one in RAM and one in the internal flash, with ALIGN and SECTION.
# The static library is built a second time with the toolchain file that the README's "In a cross
# build" shows for users to write, taken line for line from its code block, and checked the same.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need arm-none-eabi-gcc arm-none-eabi-nm arm-none-eabi-objcopy arm-none-eabi-objdump \
    arm-none-eabi-readelf arm-none-eabi-size python3

prefix=$scratch/prefix
install_host_pgmembed "$prefix"
image=$scratch/splash.pgm
make_image "$image" 20 7 # 140 bytes: not a whole number of rows of eight
raster_of "$image" >"$scratch/raster"
logo=$scratch/logo.pbm
# A ring, and the pages that a display shows of it, from the test's own packing.
python3 -c 'import sys
w, h = 128, 64
white = [[(x - 64) ** 2 + (y - 32) ** 2 < 900 and (x - 64) ** 2 + (y - 32) ** 2 > 400 or x < y // 3
          for x in range(w)] for y in range(h)]
rows = b"".join(bytes(sum((not white[y][x]) << (7 - x % 8) for x in range(b * 8, b * 8 + 8))
                      for b in range(w // 8)) for y in range(h))
open(sys.argv[1], "wb").write(b"P4\n%d %d\n" % (w, h) + rows)
open(sys.argv[2], "wb").write(bytes(sum(white[p * 8 + r][x] << r for r in range(8))
                                    for p in range(h // 8) for x in range(w)))' \
    "$scratch/logo.pbm" "$scratch/logo.pages"
frame=$scratch/frame.pgm
make_image "$frame" 320 240
raster_of "$frame" >"$scratch/frame.raster"

build=$scratch/build
logged "$build.configure.log" configure cmake -S tests/cross/firmware -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/arm-none-eabi.cmake" -Dpgmembed_DIR="$prefix/lib/cmake/pgmembed" \
    -DIMAGE="$image" -DFRAME="$frame" -DLOGO="$logo"
logged "$build.build.log" build cmake --build "$build"

# The README's toolchain file: the lines of its cmake block that begins "# arm-none-eabi.cmake",
# as they stand, configured as the README says, with pgmembed_DIR naming the host's package.
readme=$scratch/readme
mkdir "$readme"
awk 'previous == "```cmake" && /^# arm-none-eabi\.cmake/ { inside = 1 }
    inside && /^```$/ { exit }
    inside { print }
    { previous = $0 }' README.md >"$readme/arm-none-eabi.cmake"
[ -s "$readme/arm-none-eabi.cmake" ] || fail "no cmake block in README.md that begins # arm-none-eabi.cmake"
logged "$readme/configure.log" "configure with the README's toolchain file" cmake -S tests/cross/firmware \
    -B "$readme/build" -DCMAKE_TOOLCHAIN_FILE="$readme/arm-none-eabi.cmake" \
    -Dpgmembed_DIR="$prefix/lib/cmake/pgmembed" -DIMAGE="$image" -DFRAME="$frame" -DLOGO="$logo"
logged "$readme/build.log" "build with the README's toolchain file" \
    cmake --build "$readme/build" --target firmware

# symbol, the nm kinds it may have, the section its bytes are in, its object, the nm listing
check_symbol() {
    local symbol=$1 kinds=$2 section=$3 object=$4 listing=$5 offset size kind
    read -r offset size kind < <(awk -v s="$symbol" '$4 == s { print $1, $2, $3 }' "$listing") ||
        fail "no $symbol in the library"
    [[ $kind == ["$kinds"] ]] || fail "$symbol is of kind $kind, not one of $kinds"
    if [[ $symbol == *data ]]; then
        local bytes=raster expected=140
        if [ "$symbol" = logodata ]; then
            bytes=logo.pages expected=1024
        fi
        [ "$((16#$size))" = "$expected" ] || fail "$symbol is $((16#$size)) bytes, not $expected"
        arm-none-eabi-objcopy -O binary -j "$section" "$object" "$scratch/section.bin"
        python3 -c 'import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2], 16):][:int(sys.argv[3], 16)]
sys.exit(data != open(sys.argv[4], "rb").read())' "$scratch/section.bin" "$offset" "$size" \
            "$scratch/$bytes" || fail "the bytes of $symbol are not the image's $bytes"
    fi
}

# The static library of a build: Cortex-M objects, the CONST image read-only with no .data, the
# plain one in .data, each array holding the image's raster.
check_library() { # build folder, what it was built with
    local dir=$1 objects=$1/CMakeFiles/firmware.dir/pgmembed/firmware name data
    echo "--- the library built with $2"
    for name in splash icon logo; do
        [ -f "$objects/$name.c.obj" ] || fail "no object for the generated $name.c ($2)"
    done
    output_has 'Tag_CPU_arch_profile: Microcontroller' arm-none-eabi-readelf -A "$objects/splash.c.obj" ||
        fail "the object is not built for a microcontroller ($2)"
    output_has 'Tag_THUMB_ISA_use: Thumb-2' arm-none-eabi-readelf -A "$objects/splash.c.obj" ||
        fail "the object is not Thumb-2 ($2)"
    arm-none-eabi-nm -S "$dir/libfirmware.a" | tee "$dir/nm"
    arm-none-eabi-size "$objects/splash.c.obj" "$objects/icon.c.obj" "$objects/logo.c.obj" |
        tee "$dir/size"
    check_symbol splashdata Rr .rodata "$objects/splash.c.obj" "$dir/nm"
    check_symbol splashpgm Rr .rodata "$objects/splash.c.obj" "$dir/nm"
    check_symbol icondata D .data "$objects/icon.c.obj" "$dir/nm"
    check_symbol iconpgm D .data "$objects/icon.c.obj" "$dir/nm"
    check_symbol logodata Rr .rodata "$objects/logo.c.obj" "$dir/nm"
    check_symbol logopgm Rr .rodata "$objects/logo.c.obj" "$dir/nm"
    # The columns of arm-none-eabi-size: text data bss dec hex filename.
    read -r _ data _ < <(awk '$6 ~ /splash\.c\.obj$/ { print $1, $2, $3 }' "$dir/size")
    [ "$data" = 0 ] || fail "the CONST image's object has $data bytes of .data, not 0 ($2)"
    read -r _ data _ < <(awk '$6 ~ /logo\.c\.obj$/ { print $1, $2, $3 }' "$dir/size")
    [ "$data" = 0 ] || fail "the packed logo's object has $data bytes of .data, not 0 ($2)"
    read -r _ data _ < <(awk '$6 ~ /icon\.c\.obj$/ { print $1, $2, $3 }' "$dir/size")
    [ "$data" -ge 140 ] || fail "the plain image's object has $data bytes of .data, not its 140 and more ($2)"
}
check_library "$build" cmake/toolchains/arm-none-eabi.cmake
check_library "$readme/build" "the README's toolchain file"

# The program linked with tests/cross/firmware/placed.ld: each image in its section, that section
# in its region of the script (the initial bytes of RAM's in the internal flash), read-only
# exactly under CONST, aligned in the object and in the program, after the object of odd size
# that comes first there, and holding the image's raster. Prints the table of what the linker did.
program=$build/placed
for name in frame canvas glyph; do
    arm-none-eabi-readelf -SW "$build/CMakeFiles/placed.dir/pgmembed/placed/$name.c.obj"
done >"$scratch/objects.sections"
arm-none-eabi-readelf -SW "$program" >"$scratch/sections"
arm-none-eabi-objdump -h "$program" >"$scratch/headers"
arm-none-eabi-nm -S "$program" >"$scratch/symbols"
python3 - "$program" "$scratch" <<'PY' || fail "the placed images"
import re, sys
program, scratch = sys.argv[1:3]
FLASH, RAM, QSPI = (0x08000000, 512 << 10), (0x20000000, 128 << 10), (0x90000000, 16 << 20)
# symbol, section, alignment, writable, the region it runs in, where its bytes are loaded,
# the object of odd size before it, its raster
IMAGES = [("framedata", ".qspi_img", 64, False, QSPI, QSPI, "qspi_label", "frame.raster"),
          ("canvasdata", ".ram_img", 32, True, RAM, FLASH, "ram_label", "raster"),
          ("glyphdata", ".text", 256, False, FLASH, FLASH, "flash_label", "raster")]
row = re.compile(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+"
                 r"[0-9a-f]+\s+([A-Za-z]*)\s+\d+\s+\d+\s+(\d+)$")
def sections(path):
    found = {}
    for line in open(path):
        m = row.match(line)
        if m:
            found.setdefault(m[1], []).append((int(m[2], 16), int(m[3], 16), int(m[4], 16), m[5],
                                               int(m[6])))
    return found
linked, objects = sections(f"{scratch}/sections"), sections(f"{scratch}/objects.sections")
loads = {f[1]: int(f[4], 16) for f in (l.split() for l in open(f"{scratch}/headers"))
         if len(f) >= 6 and f[0].isdigit()}
symbols = {f[3]: (int(f[0], 16), int(f[1], 16)) for f in (l.split() for l in
           open(f"{scratch}/symbols")) if len(f) == 4}
elf = open(program, "rb").read()
inside = lambda address, region: region[0] <= address < region[0] + region[1]
def largest_power_of_two(address):
    return address & -address if address else 1 << 32
failed = []
print(f"{'symbol':<11} {'section':<10} {'address':<10} {'size':>6}  {'asked':>5} "
      f"{'section alignment':>17} {'address alignment':>17}  flags  loaded at")
for symbol, section, align, writable, region, load, odd, raster in IMAGES:
    address, size = symbols[symbol]
    # The section the linker put it in.
    placed, (start, offset, length, flags, section_align) = next(
        ((name, s) for name, found in linked.items() for s in found
         if "A" in s[3] and s[0] <= address < s[0] + s[2]), ("?", (0, 0, 0, "", 0)))
    object_section = ".rodata" if section == ".text" else section
    object_align = max((a for _, _, _, _, a in objects.get(object_section, [])), default=0)
    print(f"{symbol:<11} {placed:<10} {address:#010x} {size:>6}  {align:>5} "
          f"{section_align:>17} {min(largest_power_of_two(address), 4096):>17}  {flags:<5}  "
          f"{loads.get(placed, 0) + address - start:#010x}")
    checks = [
        (placed == section and address + size <= start + length, f"not in section {section}"),
        (inside(address, region), "not in its region"),
        (inside(loads.get(placed, 0) + address - start, load), "not loaded from its region"),
        (address % align == 0, f"not at a multiple of {align}"),
        (object_align >= align, f"its section in the object is aligned to {object_align}"),
        (("W" in flags) == writable, f"its section's flags are {flags}"),
        (symbols[odd][0] < address, f"{odd} does not come before it"),
        (elf[offset + address - start:][:size] == open(f"{scratch}/{raster}", "rb").read(),
         "its bytes are not the image's raster"),
    ]
    failed += [f"{symbol}: {why}" for ok, why in checks if not ok]
print("\n".join(failed), file=sys.stderr)
sys.exit(bool(failed))
PY
echo "firmware: passed"
