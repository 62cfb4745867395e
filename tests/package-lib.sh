# Sourced by the package tests with the build folder as $1: the repository as working folder, the
# version of that build, a scratch folder removed on exit, and checks of a package's contents.
# The tests write only to the build folder, build-dist/ and the scratch folder.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source=$PWD
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
tmp=$(mktemp -d)
# The files of the CMake package, in lib/cmake/pgmembed/.
cmake_package=(pgmembedConfig.cmake pgmembedConfigVersion.cmake pgmembedTargets.cmake
    pgmembedTargets-release.cmake pgmembedAddImage.cmake pgmembedConvertImage.cmake)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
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
    cp -r tests/consumer "$tmp/consumer/src"
    cp examples/sample.pgm "$tmp/consumer/logo.pgm" # the consumer embeds an image named logo
    cmake -S "$tmp/consumer/src" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DIMAGE="$tmp/consumer/logo.pgm" >"$tmp/consumer/configure.log" 2>&1 ||
        { cat "$tmp/consumer/configure.log"; fail "the consumer did not configure"; }
    grep -qx "pgmembed_DIR:PATH=$prefix/lib/cmake/pgmembed" "$tmp/consumer/build/CMakeCache.txt" ||
        fail "find_package did not take the package in $prefix"
    cmake --build "$tmp/consumer/build" >"$tmp/consumer/build.log" 2>&1 ||
        { cat "$tmp/consumer/build.log"; fail "the consumer did not build against the package"; }
    grep -rqF "$prefix/bin/pgmembed" "$tmp/consumer/build/CMakeFiles" ||
        fail "the consumer's build does not run the packaged program"
    for program in show_c show_cxx; do
        "$tmp/consumer/build/$program" >"$tmp/consumer/$program.out"
        tail -c 512 examples/sample.pgm | cat <(printf '32 16\n') - |
            cmp - "$tmp/consumer/$program.out" ||
            fail "$program does not print the sample's size and raster"
    done
}
