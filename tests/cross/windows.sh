#!/usr/bin/env bash
# Cross-builds pgmembed for 64-bit Windows with MinGW-w64 and runs its unit and end-to-end tests,
# the example and the man page check under wine. Then the Windows program and a Linux build
# convert the same images at the same relative paths: the files they write are the same.
source "$(dirname "$0")/lib.sh"
need x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm python3
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    echo "skipped: $wine is not installed (package wine64)"
    exit 77
fi
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    echo "skipped: no GoogleTest sources in /usr/src/googletest (package googletest)"
    exit 77
fi

export WINEPREFIX=$scratch/wine WINEDEBUG=-all
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# A new prefix takes some seconds to set up; here once rather than in the first test.
"$wine" wineboot --init >/dev/null 2>&1

build=$scratch/build
configure "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchains/x86_64-w64-mingw32.cmake"
cmake --build "$build" -j "$jobs" >/dev/null
output_has 'file format pei-x86-64' x86_64-w64-mingw32-objdump -f "$build/pgmembed.exe" ||
    fail "pgmembed.exe is not a 64-bit Windows program"
# Hardening as Windows has it: a relocatable image at a random address, no executable data, and
# the stack protector.
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    output_has "\b$flag\b" x86_64-w64-mingw32-objdump -p "$build/pgmembed.exe" ||
        fail "pgmembed.exe lacks $flag"
done
output_has ' T __stack_chk_fail$' x86_64-w64-mingw32-nm "$build/pgmembed.exe" ||
    fail "pgmembed.exe has no stack protector"
ctest --test-dir "$build" -j "$jobs" --no-tests=error --output-on-failure

# The same images, converted by each program in its own copy of the same tree.
host=$scratch/host
configure "$host" -DBUILD_TESTING=OFF
cmake --build "$host" -j "$jobs" --target pgmembed textart >/dev/null
cmp "$host/examples/pgmembed/textart/sample.c" "$build/examples/pgmembed/textart/sample.c" ||
    fail "the example's generated file differs between Linux and Windows"
for side in linux windows; do
    mkdir -p "$scratch/$side/sub/dir"
    (
        cd "$scratch/$side"
        make_image every.pgm 16 16
        make_image sub/dir/big.pgm 1000 400 # over a megabyte of text: several writes
        make_image "sub/odd name-1.pgm" 3 5
        printf 'P5\r\n3 2\r\n255\r\n\r\n\r\n\032\n' >crlf.pgm # line ends and ^Z in the raster
        printf "P5\n2 2\n255\nabcd\nP5 more\n" >trailing.pgm # bytes after the raster
    )
done
convert() { # side, program...
    local side=$1 image
    shift
    (
        cd "$scratch/$side"
        for image in every.pgm sub/dir/big.pgm "sub/odd name-1.pgm" crlf.pgm trailing.pgm; do
            "$@" "$image" "${image%.pgm}.c"
        done
    )
}
convert linux "$host/pgmembed"
convert windows "$wine" "$build/pgmembed.exe"
diff -r "$scratch/linux" "$scratch/windows" || fail "Linux and Windows wrote different files"
echo "windows: passed"
