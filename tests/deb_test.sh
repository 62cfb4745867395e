#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and uses it from
# there: the program, its documents, and the CMake package for a consumer project. Then lintian,
# which must find no error and no warning. Writes only to the build folder and a temporary one.
#   usage: deb_test.sh <build folder>
# Exit status 77: everything but lintian passed, and lintian is not installed.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
fail() {
    echo "$*" >&2
    exit 1
}

rm -f "$build"/pgmembed_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/pgmembed_*.deb)
[ -f "$deb" ] || fail "cpack made no package in $build"
echo "package: $deb"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/pgmembed ./usr/share/man/man1/pgmembed.1.gz \
    ./usr/share/doc/pgmembed/copyright ./usr/share/doc/pgmembed/changelog.gz \
    ./usr/lib/cmake/pgmembed/pgmembedConfig.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedConfigVersion.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedTargets.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedAddImage.cmake; do
    grep -q " $path\$" <<<"$contents" || fail "missing from the package: $path"
done
# The plain install's forms would be duplicates here (and the licence an extra licence file).
for path in ./usr/share/man/man1/pgmembed.1 ./usr/share/doc/pgmembed/LICENSE; do
    grep -q " $path\$" <<<"$contents" && fail "in the package, but only a plain install has it: $path"
done
dpkg-deb --field "$deb" Depends

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"

# The stripped program in the package converts exactly as the one in the build folder.
for dir in packaged built; do
    mkdir "$tmp/$dir"
    cp examples/sample.pgm "$tmp/$dir/"
done
(cd "$tmp/packaged" && "$root/usr/bin/pgmembed" sample.pgm sample.c)
(cd "$tmp/built" && "$build/pgmembed" sample.pgm sample.c)
cmp "$tmp/packaged/sample.c" "$tmp/built/sample.c" ||
    fail "the packaged program's output differs from the build's"

# The documents are today's sources, and the changelog names the package's version.
zcat "$root/usr/share/man/man1/pgmembed.1.gz" | cmp - src/pgmembed.1 ||
    fail "the packaged man page is not src/pgmembed.1"
grep -qF "$(grep '^Copyright (c) ' LICENSE | sed 's/^Copyright (c) /Copyright: /')" \
    "$root/usr/share/doc/pgmembed/copyright" || fail "the copyright file lacks the licence's notice"
grep -qF ' Permission is hereby granted, free of charge' "$root/usr/share/doc/pgmembed/copyright" ||
    fail "the copyright file lacks the licence text"
zcat "$root/usr/share/doc/pgmembed/changelog.gz" >"$tmp/changelog"
version=$(dpkg-deb --field "$deb" Version)
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's latest version is $logged, the package's $version"

# The CMake package is relocatable: from the scratch root it names the program there.
cp -r tests/consumer "$tmp/src"
cp examples/sample.pgm "$tmp/logo.pgm" # the consumer embeds an image named logo
cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_PREFIX_PATH="$root/usr" -DIMAGE="$tmp/logo.pgm" \
    >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "the consumer did not configure"; }
grep -qx "pgmembed_DIR:PATH=$root/usr/lib/cmake/pgmembed" "$tmp/build/CMakeCache.txt" ||
    fail "find_package did not take the package in the scratch root"
cmake --build "$tmp/build" >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "the consumer did not build against the package"; }
grep -rqF "$root/usr/bin/pgmembed" "$tmp/build/CMakeFiles" ||
    fail "the consumer's build does not run the packaged program"
for program in show_c show_cxx; do
    "$tmp/build/$program" >"$tmp/$program.out"
    tail -c 512 examples/sample.pgm | cat <(printf '32 16\n') - | cmp - "$tmp/$program.out" ||
        fail "$program does not print the sample's size and raster"
done
echo "unpacked, run, and used by a CMake project from $root"

# No error and no warning; CMakeLists.txt says why the info tags that remain are there.
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
lintian --info --display-info --fail-on error,warning "$deb" || fail "lintian rejects the package"
echo "lintian: no error, no warning"
