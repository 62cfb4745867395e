#!/usr/bin/env bash
# Cross-builds pgmembed for 64-bit Windows with MinGW-w64 and runs its unit and end-to-end tests,
# the example and the man page check under wine. Then the Windows program and a Linux build
# convert the same images at the same relative paths: the files they write are the same.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm python3
# Wine reads the command line and file names in the locale's encoding.
export LC_ALL=C.UTF-8
start_wine
need_googletest

cross_build "$toolchains/x86_64-w64-mingw32.cmake"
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
# Under wine, one of the many programs that ctest starts at once has been seen to end at once, with
# no output, where it passes alone and on every other run: a test that fails is run once more.
run_tests --repeat until-pass:2

# The same images, converted by each program in its own copy of the same tree.
build_host_pgmembed textart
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
        # Names beyond ASCII: fullwidth letters, which the ANSI code page maps to ASCII ones
        # (U+FF0D to '-', U+FF41 to 'a'), and Cyrillic, which it has no letters for.
        make_image logo-dark.pgm 4 2
        make_image logo－dark.pgm 3 3
        make_image картинка.pgm 5 1
        printf 'keep me' >a.c
    )
done
convert() { # side, program...
    local side=$1 image
    shift
    (
        cd "$scratch/$side"
        for image in every.pgm sub/dir/big.pgm "sub/odd name-1.pgm" crlf.pgm trailing.pgm \
            logo-dark.pgm logo－dark.pgm картинка.pgm; do
            "$@" "$image" "${image%.pgm}.c" || fail "$side: $image"
        done
        "$@" every.pgm ａ.c || fail "$side: every.pgm to ａ.c"
        # A message holds the name as given.
        if "$@" нет.pgm нет.c 2>message; then
            fail "$side: нет.pgm, which is not there, converted"
        fi
    )
}
convert linux "$host/pgmembed"
convert windows "$wine" "$build/pgmembed.exe"
sed -i 's/\r$//' "$scratch/windows/message" # the Windows program's text stream
[ "$(cat "$scratch/windows/message")" = "нет.pgm: No such file or directory" ] ||
    fail "the message for нет.pgm: $(cat "$scratch/windows/message")"
[ "$(cat "$scratch/windows/a.c")" = "keep me" ] || fail "the output ａ.c overwrote a.c"
[ -f "$scratch/windows/logo－dark.c" ] || fail "logo－dark.pgm did not make logo－dark.c"
diff -r "$scratch/linux" "$scratch/windows" || fail "Linux and Windows wrote different files"

# A header that is the input or the output by another name, as Windows names files, is refused
# and nothing is written: a hard link (also of a Cyrillic name), another case, another path, dots
# at the end, and an output that does not exist yet. ａ.h is not a.h.
mkdir "$scratch/same"
(
    cd "$scratch/same"
    make_image in.pgm 2 2
    make_image картинка.pgm 2 2
    ln in.pgm link.pgm
    ln картинка.pgm ссылка.pgm
    while read -r header input output which; do
        if "$wine" "$build/pgmembed.exe" --header "$header" "$input" "$output" </dev/null 2>message; then
            fail "--header $header $input $output: converted"
        fi
        [ "$(tr -d '\r' <message)" = "header \"$header\" is the $which file" ] ||
            fail "--header $header $input $output: $(cat message)"
        [ ! -e out.c ] || fail "--header $header $input $output: out.c was written"
    done <<'END'
link.pgm in.pgm out.c input
IN.PGM in.pgm out.c input
sub\..\in.pgm in.pgm out.c input
ссылка.pgm картинка.pgm out.c input
OUT.C in.pgm out.c output
out.c. in.pgm out.c output
.\OUT.C in.pgm out.c output
END
    "$wine" "$build/pgmembed.exe" --header ａ.h in.pgm a.h || fail "--header ａ.h in.pgm a.h"
    [ "$(head -n 1 a.h)" = "/* a.h" ] && grep -q '^#ifndef PGMEMBED_' ａ.h ||
        fail "--header ａ.h in.pgm a.h: a.h and ａ.h are not the C file and the header"
)
echo "windows: passed"
