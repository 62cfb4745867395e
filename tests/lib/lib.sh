# shellcheck shell=bash
# The shell library of the step scripts, tests/cross/*.sh and the package tests. Sourced, it sets
# strict mode and defines the helpers; then cross_setup or package_setup makes the script's folders.
# A missing tool ends a script with status 77 and the reason: a skip, which tests/run-all.sh counts
# as a failure in CI.
set -euo pipefail
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=$(nproc)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

skip() { # reason
    echo "skipped: $*"
    exit 77
}

# The Debian package of a tool, file or probe of tests/tools/tools.txt; a name that is not there
# fails the script, in CI or not: every tool is installed from there, so one installed by hand
# would be missed on the next fresh machine.
package_of() { # name
    local package
    package=$(awk -v name="$1" '$1 == name { print $2 }' "$source/tests/tools/tools.txt")
    [ -n "$package" ] ||
        fail "$1 is not in tests/tools/tools.txt: add it there with the Debian package that holds it"
    echo "$package"
}

need() { # tool...
    local tool package
    for tool in "$@"; do
        package=$(package_of "$tool") || exit 1
        command -v "$tool" >/dev/null 2>&1 ||
            skip "$tool is not installed (package $package; tests/tools/install-deps.sh installs it)"
    done
}

need_file() { # absolute path...
    local file package
    for file in "$@"; do
        package=$(package_of "$file") || exit 1
        [ -e "$file" ] ||
            skip "no $file (package $package; tests/tools/install-deps.sh installs it)"
    done
}

# Runs the command with its output in the log, which is shown if it fails.
logged() { # log, what failed, command...
    local log=$1 what=$2
    shift 2
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$what"; }
}

# Whether the command's output matches the extended regular expression. The output is read
# whole first: a grep -q that stops early would fail the command under pipefail.
output_has() { # pattern, command...
    local pattern=$1 out
    shift
    out=$("$@") || return 1
    grep -qE -- "$pattern" <<<"$out"
}

# --- The cross tests ----------------------------------------------------------------------------

# The repository as working folder, and a scratch folder of the script's own, made empty.
cross_setup() {
    cd "$source"
    toolchains=$source/cmake/toolchains
    scratch=$source/build-cross/$(basename "$0" .sh)
    rm -rf "$scratch"
    mkdir -p "$scratch"
}

# GoogleTest's sources, which a cross build compiles for its target.
need_googletest() {
    need_file /usr/src/googletest/CMakeLists.txt
}

configure() { # build-dir, cmake options...
    local dir=$1
    shift
    logged "$dir.configure.log" "configure $dir" cmake -S "$source" -B "$dir" -DPGMEMBED_WERROR=ON "$@"
}

# pgmembed, and its tests unless the options leave them out, built with the toolchain file in
# $scratch/build: sets build.
cross_build() { # toolchain file, cmake options...
    build=$scratch/build
    configure "$build" -DCMAKE_TOOLCHAIN_FILE="$1" "${@:2}"
    cmake --build "$build" -j "$jobs" >/dev/null
}

# The tests of that build, run on this host (under its emulator): there must be some.
run_tests() { # further ctest options
    ctest --test-dir "$build" -j "$jobs" --no-tests=error --output-on-failure "$@"
}

# pgmembed built for this host, with the other targets given, in $scratch/host: sets host.
# shellcheck disable=SC2120 # the scripts that source this file pass the targets
build_host_pgmembed() { # targets...
    host=$scratch/host
    configure "$host" -DBUILD_TESTING=OFF
    cmake --build "$host" -j "$jobs" --target pgmembed "$@" >/dev/null
}

# Builds pgmembed for this host and installs it into the prefix given.
install_host_pgmembed() { # prefix
    build_host_pgmembed
    cmake --install "$host" --prefix "$1" >/dev/null
}

# Wine in a prefix of the scratch folder, set up here once rather than in the first test (a new
# prefix takes some seconds); sets wine, the program that runs a Windows program. Its server
# ends with the script.
start_wine() {
    wine=/usr/lib/wine/wine64
    need_file "$wine" /usr/lib/wine/wineserver
    export WINEPREFIX=$scratch/wine WINEDEBUG=-all
    trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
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

# The aarch64 toolchain with no emulator, as a cross build often is: prints its path.
aarch64_without_emulator() {
    local file=$scratch/no-emulator.cmake
    printf 'include(%s)\nunset(CMAKE_CROSSCOMPILING_EMULATOR)\n' "$toolchains/aarch64-linux-gnu.cmake" >"$file"
    echo "$file"
}

is_aarch64() { # program
    output_has 'Machine: *AArch64' readelf -h "$1"
}

# --- The package tests ---------------------------------------------------------------------------

# The build folder given, the repository as working folder, the version of that build and a
# scratch folder removed on exit. The tests write only to the build folder, build-dist/ and the
# scratch folder.
package_setup() { # build folder
    build=$(cd "$1" && pwd)
    cd "$source"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # The files of the CMake package, in lib/cmake/pgmembed/.
    # shellcheck disable=SC2034 # for the scripts that source this file
    cmake_package=(pgmembedConfig.cmake pgmembedConfigVersion.cmake pgmembedTargets.cmake
        pgmembedTargets-release.cmake pgmembedAddImage.cmake pgmembedConvertImage.cmake)
}

# The packaged program converts the sample exactly as the build's own pgmembed does.
converts_as_built() { # command that runs the packaged program
    rm -rf "$tmp/packaged" "$tmp/built"
    mkdir "$tmp/packaged" "$tmp/built"
    cp examples/sample.pgm "$tmp/packaged/"
    cp examples/sample.pgm "$tmp/built/"
    (cd "$tmp/packaged" && "$@" sample.pgm sample.c) || fail "the packaged program failed"
    (cd "$tmp/built" && "$build/pgmembed" sample.pgm sample.c)
    cmp "$tmp/packaged/sample.c" "$tmp/built/sample.c" ||
        fail "the packaged program's output differs from the build's"
    # And fails as it does: the error is thrown and caught through the runtimes it was linked with.
    local packaged built
    packaged=$(cd "$tmp/packaged" && "$@" missing.pgm out.c 2>&1; echo "status $?")
    built=$(cd "$tmp/built" && "$build/pgmembed" missing.pgm out.c 2>&1; echo "status $?")
    [ "$packaged" = "$built" ] || fail "the packaged program fails otherwise than the build's: $packaged"
    [ "$("$@" --version)" = "pgmembed $version" ] || fail "the packaged program is not of version $version"
}

# The file list of a package is exactly the one expected.
# What a user reads of a package before installing it (dpkg -I, rpm -qip) names both kinds of PGM
# that the program reads.
summary_says_both_forms() { # package kind, its summary, its description
    local text
    for text in "$2" "$3"; do
        [[ $text == *binary* && $text == *plain* ]] ||
            fail "the $1's summary or description does not say binary and plain PGM: $text"
    done
}

has_exactly() { # listing file, expected paths...
    printf '%s\n' "${@:2}" | sort >"$tmp/expected"
    sort "$1" | diff "$tmp/expected" - ||
        fail "the package's files are not the ones expected (< missing, > extra)"
}

# The CMake package under the prefix is relocatable: a consumer project built against it runs the
# program there.
builds_consumer() { # prefix (with bin/ and lib/cmake/pgmembed/)
    local prefix=$1 program
    rm -rf "$tmp/consumer"
    mkdir "$tmp/consumer"
    cp -r tests/build-systems/consumer "$tmp/consumer/src"
    cp examples/sample.pgm "$tmp/consumer/logo.pgm" # the consumer embeds an image named logo
    logged "$tmp/consumer/configure.log" "the consumer did not configure" \
        cmake -S "$tmp/consumer/src" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DIMAGE="$tmp/consumer/logo.pgm"
    grep -qx "pgmembed_DIR:PATH=$prefix/lib/cmake/pgmembed" "$tmp/consumer/build/CMakeCache.txt" ||
        fail "find_package did not take the package in $prefix"
    logged "$tmp/consumer/build.log" "the consumer did not build against the package" \
        cmake --build "$tmp/consumer/build"
    grep -rqF "$prefix/bin/pgmembed" "$tmp/consumer/build/CMakeFiles" ||
        fail "the consumer's build does not run the packaged program"
    for program in show_c show_cxx; do
        "$tmp/consumer/build/$program" >"$tmp/consumer/$program.out"
        tail -c 512 examples/sample.pgm | cat <(printf '32 16\n') - |
            cmp - "$tmp/consumer/$program.out" ||
            fail "$program does not print the sample's size and raster"
    done
}
