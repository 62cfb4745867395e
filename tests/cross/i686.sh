#!/usr/bin/env bash
# Cross-builds pgmembed for Linux on 32-bit x86, linked static so that this host runs it with no
# emulator, and runs its unit and end-to-end tests. Then what only a 32-bit host shows, each
# against the output of a build for this host:
# - a raster of 701,219,056 bytes, whose text of about 4.3 GB passes 2^32 bytes: the text, sent
#   to a pipe, is the same, and the conversion ends within the time given;
# - a text of 2.4 GB, past the 2 GiB of a 32-bit file offset, written to a file (where the disk
#   has room; the file is removed afterwards);
# - a stream of 1.25 GiB through a pipe, whose block cannot double past 1 GiB;
# - an input of 2 GiB less one byte: a 32-bit process has no block that large, and says so.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need i686-linux-gnu-g++ python3 readelf
need_googletest

cross_build "$toolchains/i686-linux-gnu.cmake"
output_has 'Class: *ELF32' readelf -h "$build/pgmembed" || fail "pgmembed is not a 32-bit program"
output_has 'Machine: *Intel 80386' readelf -h "$build/pgmembed" || fail "pgmembed is not an x86 program"
! output_has 'program interpreter' readelf -l "$build/pgmembed" || fail "pgmembed is not static"
run_tests

build_host_pgmembed
cd "$scratch"
# The large files go whatever happens: the images take no room (they have holes), the text does.
trap 'rm -f "$scratch"/{w,big,under2g}.pgm "$scratch/big.c"' EXIT

# An image of width x height zero samples, sparse: it takes no room on disk.
zero_image() { # path, width, height
    printf 'P5\n%d %d\n255\n' "$2" "$3" >"$1"
    truncate -s $(($(stat -c %s "$1") + $2 * $3)) "$1"
}
holds() { # file, text: whether the file's bytes hold the text (with \t and \n)
    python3 -c 'import sys; sys.exit(sys.argv[2].encode().decode("unicode_escape").encode() not in open(sys.argv[1], "rb").read())' "$@"
}

# 919 x 763,024 = 701,219,056 samples. With these names, a size that wraps at 2^32 bytes once
# made the text's buffer 0 bytes, and the conversion never ended.
zero_image w.pgm 919 763024
python3 "$source/tests/cross/same_output.py" 60 w.tail \
    "$host/pgmembed" w.pgm /dev/stdout -- "$build/pgmembed" w.pgm /dev/stdout ||
    fail "a raster of 701,219,056 bytes: the 32-bit text is not the 64-bit one"
holds w.tail '0x00\n};\n\nstruct pgmdata wpgm = {\n\t919, /* width */\n\t763024, /* height */\n' ||
    fail "a raster of 701,219,056 bytes: the text does not end with the last row and the struct"
echo "ok: a raster of 701,219,056 bytes, through a pipe"

# 20,000 x 19,600 = 392,000,000 samples: 2,401,000,000 bytes of rows.
needed=$((3 << 30))
free=$(($(df -k --output=avail . | tail -n 1) * 1024))
if [ "$free" -lt "$needed" ]; then
    echo "SKIPPED: a text of 2.4 GB on disk: $free bytes free here ($scratch), $needed needed"
else
    zero_image big.pgm 20000 19600
    "$build/pgmembed" big.pgm big.c || fail "a text of 2.4 GB: the 32-bit program failed"
    # The first line names the output, which is a pipe for the 64-bit program.
    [ "$(head -n 1 big.c)" = "/* big.c" ] || fail "a text of 2.4 GB: the first line is not its name"
    python3 "$source/tests/cross/same_output.py" 60 big.tail \
        sh -c "'$host/pgmembed' big.pgm /dev/stdout | tail -n +2" -- tail -n +2 big.c ||
        fail "a text of 2.4 GB: the 32-bit program's file is not the 64-bit text"
    size=$(stat -c %s big.c)
    [ "$size" -gt $((1 << 31)) ] || fail "a text of 2.4 GB is $size bytes"
    rm -f big.c
    echo "ok: a text of $size bytes, written to a file"
fi

# A stream of 1.25 GiB through a pipe: its block, full at 1 GiB, cannot double to 2 GiB in a
# 32-bit process, and grows by less instead. Its dimensions are its last bytes.
{
    printf 'P5\n'
    head -c $((5 << 28)) /dev/zero | tr '\0' ' '
    printf '1 1\n255\nx'
} | "$build/pgmembed" /dev/stdin pipe.c || fail "a stream of 1.25 GiB through a pipe"
holds pipe.c '_dev_stdindata[1] = {\n\t0x78\n};' ||
    fail "a stream of 1.25 GiB through a pipe: the C file does not hold its one sample"
rm -f pipe.c
echo "ok: a stream of 1.25 GiB, through a pipe"

# Reading stops at a block of 2 GiB, which a 32-bit process cannot have. The 64-bit build reads
# these (tests/e2e/messages_test.py).
printf 'P5' >under2g.pgm
truncate -s $(((1 << 31) - 1)) under2g.pgm
for input in under2g.pgm /dev/zero; do
    set +e
    message=$("$build/pgmembed" "$input" out.c 2>&1)
    status=$?
    set -e
    [[ $status = 1 && $message =~ ^malloc\ failed\ for\ [0-9]+\ bytes$ ]] ||
        fail "$input: status $status, '$message'"
    [ ! -e out.c ] || fail "$input: out.c was written"
    echo "ok: $input: $message"
done
echo "i686: passed"
