# Sourced by the cross tests: the repository as working folder, a scratch folder, and helpers.
# A missing tool ends the test with status 77 and the reason.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source=$PWD
toolchains=$source/cmake/toolchains
jobs=$(nproc)
scratch=$source/build-cross/$(basename "$0" .sh)
rm -rf "$scratch"
mkdir -p "$scratch"

need() { # tool...
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed (tests/install-deps.sh installs it)"
            exit 77
        fi
    done
}

# GoogleTest's sources, which a cross build compiles for its target.
need_googletest() {
    if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
        echo "skipped: no GoogleTest sources in /usr/src/googletest (package googletest)"
        exit 77
    fi
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

configure() { # build-dir, cmake options...
    local dir=$1
    shift
    cmake -S "$source" -B "$dir" -DPGMEMBED_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log" >&2; fail "configure $dir"; }
}

# Builds pgmembed for this host and installs it into the prefix given.
install_host_pgmembed() { # prefix
    configure "$scratch/host" -DBUILD_TESTING=OFF
    cmake --build "$scratch/host" -j "$jobs" --target pgmembed >/dev/null
    cmake --install "$scratch/host" --prefix "$1" >/dev/null
}

# An image whose raster holds every byte value once, in an order that is not the obvious one.
make_image() { # path, width, height
    python3 -c 'import sys; w, h = int(sys.argv[2]), int(sys.argv[3])
raster = bytes((i * 167 + 13) % 256 for i in range(w * h))
open(sys.argv[1], "wb").write(b"P5\n%d %d\n255\n" % (w, h) + raster)' "$@"
}

raster_of() { # image: prints its raster, the bytes after the three header lines
    python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read().split(b"\n", 3)[3])' "$1"
}

# Whether the command's output matches the extended regular expression. The output is read
# whole first: a grep -q that stops early would fail the command under pipefail.
output_has() { # pattern, command...
    local pattern=$1 out
    shift
    out=$("$@") || return 1
    grep -qE -- "$pattern" <<<"$out"
}

# The aarch64 toolchain with no emulator, as a cross build often is: prints its path.
aarch64_without_emulator() {
    local file=$scratch/no-emulator.cmake
    printf 'include(%s)\nunset(CMAKE_CROSSCOMPILING_EMULATOR)\n' "$toolchains/aarch64-linux-gnu.cmake" >"$file"
    echo "$file"
}

is_aarch64() { # program
    output_has 'Machine: *AArch64' readelf -h "$1"
}
