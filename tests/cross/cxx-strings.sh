#!/usr/bin/env bash
# The --cxx-strings form on the targets that this host runs only under an emulator: aarch64
# Linux (g++ and clang++-22, under qemu-aarch64), arm-none-eabi (g++ in ARM state with
# semihosting, under qemu-arm; and linked for a Cortex-M4) and 64-bit Windows (MinGW's g++ and
# clang++-22, under wine). Each program is compiled strictly in C++17 and prints what it reads
# through the header: the sizes, sizeof and the raster. On Windows, g++ also with
# -fno-toplevel-reorder, -O0 (which keeps the file's order) and LTO with the image's file
# compiled without it, from a static library, with the file included between objects and
# functions of the program's own that it writes to and calls.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need aarch64-linux-gnu-g++ qemu-aarch64 arm-none-eabi-g++ arm-none-eabi-nm qemu-arm \
    x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-ar-posix clang++-22 python3
# newlib's C++ headers and library, and its semihosting (rdimon) that the ARM program writes with.
need_file /usr/include/newlib/c++ /usr/lib/arm-none-eabi/newlib/libstdc++.a \
    /usr/lib/arm-none-eabi/newlib/rdimon.specs
start_wine

build_host_pgmembed
cd "$scratch"
make_image logo.pgm 40 7 # 280 samples: eight lines of 32 and one of 24
make_image title.pgm 3 5
for name in logo title; do
    args=()
    [ "$name" = title ] && args=(--const)
    "$host/pgmembed" --cxx-strings "${args[@]}" --header "$name.h" "$name.pgm" "$name.cpp" ||
        fail "converting $name.pgm"
done
cat >show.cpp <<'EOF'
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "logo.h"
#include "title.h"

extern int after;
int call_after();

int main()
{
#ifdef _WIN32
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	logodata[0] = static_cast<unsigned char>(logodata[0] + 1);
	logodata[0] = static_cast<unsigned char>(logodata[0] - 1);
	logopgm.width += 1;
	logopgm.width -= 1;
	after += 1;
	std::printf("%d %d %d\n", logopgm.width, logopgm.height, static_cast<int>(sizeof logodata));
	std::fwrite(logodata, 1, sizeof logodata, stdout);
	std::printf("%d %d %d\n", titlepgm.width, titlepgm.height, static_cast<int>(sizeof titledata));
	std::fwrite(titledata, 1, sizeof titledata, stdout);
	std::printf("%d\n", call_after());
	return 0;
}
EOF
# The images' files between the program's own objects and functions; a writable object just
# before them.
cat >images.cpp <<'EOF'
extern int before;
int call_before() { return before; }
int before = 1;
#include "logo.cpp"
#include "title.cpp"
int after = 41;
int call_after() { return after + call_before(); }
EOF
{
    printf '40 7 280\n'
    raster_of logo.pgm
    printf '3 5 15\n'
    raster_of title.pgm
    printf '43\n'
} >expected
strict=(-std=c++17 -Wall -Wextra -pedantic -Werror)

check() { # what, program output file
    cmp -s expected "$2" || fail "$1: the program printed other than the images"
    echo "$1: passed"
}

# aarch64 Linux, static, so that qemu needs no sysroot.
for cxx in aarch64-linux-gnu-g++ "clang++-22 --target=aarch64-linux-gnu"; do
    # shellcheck disable=SC2086 # the compiler and its target
    logged build.log "$cxx: build" $cxx "${strict[@]}" -static -o show-aarch64 show.cpp images.cpp
    is_aarch64 show-aarch64 || fail "$cxx: not an aarch64 program"
    qemu-aarch64 ./show-aarch64 >out || fail "$cxx: the program failed under qemu-aarch64"
    check "aarch64, $cxx" out
done

# arm-none-eabi: in ARM state, with semihosting for its output, qemu-arm runs it.
logged build.log "arm-none-eabi: build" arm-none-eabi-g++ "${strict[@]}" --specs=rdimon.specs \
    -o show-arm.elf show.cpp images.cpp
qemu-arm ./show-arm.elf >out || fail "arm-none-eabi: the program failed under qemu-arm"
check "arm-none-eabi (ARM state, qemu-arm)" out
# A Cortex-M4 traps at exit under qemu-arm: linked only, its arrays read from the program.
logged build.log "arm-none-eabi Cortex-M4: build" arm-none-eabi-g++ "${strict[@]}" \
    -mcpu=cortex-m4 -mthumb --specs=nosys.specs -o show-m4.elf show.cpp images.cpp
arm-none-eabi-nm -S show-m4.elf >symbols
grep -Eq '^[0-9a-f]+ 00000118 D logodata$' symbols || fail "Cortex-M4: logodata is not 280 bytes of data"
grep -Eq '^[0-9a-f]+ 0000000f R titledata$' symbols || fail "Cortex-M4: titledata is not 15 bytes of read-only data"
echo "arm-none-eabi (Cortex-M4, linked): passed"

# 64-bit Windows.
mingw=x86_64-w64-mingw32-g++-posix
for flags in "" "-O2" "-O2 -fno-toplevel-reorder"; do
    # shellcheck disable=SC2086 # the flags
    logged build.log "MinGW g++ $flags: build" $mingw "${strict[@]}" $flags -static -o show.exe \
        show.cpp images.cpp
    "$wine" show.exe >out || fail "MinGW g++ $flags: the program failed under wine"
    check "Windows, MinGW g++ $flags" out
done
# LTO, the images' file compiled without it, from a static library.
logged build.log "MinGW g++ -flto: build" $mingw "${strict[@]}" -O2 -flto -c show.cpp
logged build.log "MinGW g++ -flto: build" $mingw "${strict[@]}" -O2 -flto -fno-lto -c images.cpp
rm -f libimages.a
x86_64-w64-mingw32-gcc-ar-posix rcs libimages.a images.o
logged build.log "MinGW g++ -flto: link" $mingw -O2 -flto -static -o show.exe show.o libimages.a
"$wine" show.exe >out || fail "MinGW g++ -flto: the program failed under wine"
check "Windows, MinGW g++ -flto, static library" out
logged build.log "clang++-22 for MinGW: build" clang++-22 --target=x86_64-w64-mingw32 \
    "${strict[@]}" -static -o show.exe show.cpp images.cpp
"$wine" show.exe >out || fail "clang++-22 for MinGW: the program failed under wine"
check "Windows, clang++-22 for MinGW" out
echo "cxx-strings: passed"
