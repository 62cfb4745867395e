# Sourced by the package tests with the build folder as $1: the repository as working folder, the
# version of that build, a scratch folder removed on exit, and checks of a package's contents.
# The tests write only to the build folder, build-dist/ and the scratch folder.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source=$PWD
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The artifacts are gathered in build-dist/, with a SHA256SUMS file for all of them.
publish() { # artifact, the glob of its earlier versions
    local dist=$source/build-dist name
    mkdir -p "$dist"
    (cd "$dist" && rm -f -- $2)
    cp "$1" "$dist/"
    (
        cd "$dist"
        rm -f SHA256SUMS
        for name in pgmembed_*.deb pgmembed-*.rpm pgmembed-*-win64.zip pgmembed-*[0-9].tar.gz; do
            if [ -f "$name" ]; then sha256sum -- "$name"; fi
        done >SHA256SUMS.new
        mv SHA256SUMS.new SHA256SUMS
        sha256sum --quiet -c SHA256SUMS
    ) || fail "build-dist/SHA256SUMS"
    grep -q "  $(basename "$1")\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list $1"
    echo "artifact: $dist/$(basename "$1") ($(stat -c %s "$1") bytes), in $dist/SHA256SUMS"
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
}

# The file list of a package is exactly the one expected.
has_exactly() { # listing file, expected paths...
    printf '%s\n' "${@:2}" | sort >"$tmp/expected"
    sort "$1" | diff "$tmp/expected" - || fail "the package's files are not the ones expected (< missing, > extra)"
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
        tail -c 512 examples/sample.pgm | cat <(printf '32 16\n') - | cmp - "$tmp/consumer/$program.out" ||
            fail "$program does not print the sample's size and raster"
    done
}
