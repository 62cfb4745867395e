#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and uses it from
# there: the program, its documents, and the CMake package for a consumer project. Then lintian,
# which must find no error and no warning.
#   usage: deb_test.sh <build folder>
# Exit status 77: everything but lintian passed, and lintian is not installed.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
package_setup "$1"

rm -f "$build"/pgmembed_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/pgmembed_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no package $deb"

dpkg-deb --contents "$deb" | awk '$NF !~ /\/$/ { print $NF }' >"$tmp/contents"
has_exactly "$tmp/contents" ./usr/bin/pgmembed ./usr/share/man/man1/pgmembed.1.gz \
    ./usr/share/doc/pgmembed/copyright ./usr/share/doc/pgmembed/changelog.gz \
    "${cmake_package[@]/#/./usr/lib/cmake/pgmembed/}"
# The C++ runtime is Debian's, not a copy inside the program.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libstdc++6* ]] || fail "the package does not depend on libstdc++6: $depends"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
summary_says_both_forms "Debian package" "$(dpkg-deb --field "$deb" Description | head -n 1)" \
    "$(dpkg-deb --field "$deb" Description | tail -n +2)"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
converts_as_built "$root/usr/bin/pgmembed"

# The documents: the build's man page, the licence as a copyright file, the changelog.
zcat "$root/usr/share/man/man1/pgmembed.1.gz" | cmp - "$build/pgmembed.1" ||
    fail "the packaged man page is not the build's"
grep -qF "$(grep '^Copyright (c) ' LICENSE | sed 's/^Copyright (c) /Copyright: /')" \
    "$root/usr/share/doc/pgmembed/copyright" || fail "the copyright file lacks the licence's notice"
grep -qF ' Permission is hereby granted, free of charge' "$root/usr/share/doc/pgmembed/copyright" ||
    fail "the copyright file lacks the licence text"
zcat "$root/usr/share/doc/pgmembed/changelog.gz" >"$tmp/changelog"
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's latest version is $logged, the package's $version"

builds_consumer "$root/usr"
echo "unpacked, run, and used by a CMake project from $root"

# No error and no warning; CMakeLists.txt says why the info tags that remain are there.
need lintian
lintian --info --display-info --fail-on error,warning "$deb" || fail "lintian rejects the package"
echo "lintian: no error, no warning"
bash tests/tools/publish.sh "$deb" 'pgmembed_*.deb'
