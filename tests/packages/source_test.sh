#!/usr/bin/env bash
# The source tarball, cpack's source package of a build folder: under pgmembed-<version>/, the
# files git tracks and no other. Unpacked into an empty folder, where no git can be run or find a
# repository, the README's first command builds the program and converts the sample as the
# build's program does.
#   usage: source_test.sh <build folder of this source tree>
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
package_setup "$1"
[ "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")" = "$source" ] ||
    fail "$build is not a build folder of $source"

tarball=$build/pgmembed-$version.tar.gz
rm -f "$tarball"
(cd "$build" && logged "$tmp/cpack.log" "cpack --config CPackSourceConfig.cmake -G TGZ" \
    cpack --config CPackSourceConfig.cmake -G TGZ)
[ -f "$tarball" ] || fail "cpack made no $tarball"

tar -tzf "$tarball" | grep -v '/$' >"$tmp/listing"
grep -v "^pgmembed-$version/" "$tmp/listing" && fail "the tarball has files outside pgmembed-$version/"
sed "s|^pgmembed-$version/||" "$tmp/listing" | sort >"$tmp/contents"
git ls-files | sort | diff - "$tmp/contents" ||
    fail "the tarball's files are not the tracked ones (< missing, > not tracked)"

# A git that only notes that it was run comes first on the PATH, and no folder above the
# unpacked one is searched for a repository.
mkdir "$tmp/unpacked" "$tmp/no-git"
tar -xzf "$tarball" -C "$tmp/unpacked"
printf '#!/bin/sh\necho "$*" >>"%s"\nexit 1\n' "$tmp/git-runs" >"$tmp/no-git/git"
chmod +x "$tmp/no-git/git"
command=$(sed -n 's/^    //p' README.md | head -n 1)
echo "the README's first command: $command"
(
    cd "$tmp/unpacked/pgmembed-$version"
    PATH=$tmp/no-git:$PATH GIT_CEILING_DIRECTORIES=$tmp/unpacked bash -c "$command"
) >"$tmp/build.log" 2>&1 ||
    { tail -n 30 "$tmp/build.log"; fail "the README's first command fails in the unpacked source"; }
[ ! -e "$tmp/git-runs" ] || fail "the build ran git: $(cat "$tmp/git-runs")"
mkdir -p "$tmp/built/examples" # the same paths, which the output's comment names
cp examples/sample.pgm "$tmp/built/examples/"
(cd "$tmp/built" && "$build/pgmembed" examples/sample.pgm sample.c)
cmp "$tmp/unpacked/pgmembed-$version/sample.c" "$tmp/built/sample.c" ||
    fail "the unpacked source's program does not convert the sample as the build's does"
echo "unpacked and built with the README's first command: $tmp/unpacked/pgmembed-$version"

bash tests/tools/publish.sh "$tarball" 'pgmembed-*[0-9].tar.gz'
