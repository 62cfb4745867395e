#!/usr/bin/env bash
# Builds the RPM from a build folder configured with -DPGMEMBED_STATIC_RUNTIME=ON, unpacks it with
# rpm2cpio into a scratch root, never installing it, and uses it from there: the program, its
# documents in Fedora's places, and the CMake package for a consumer project. The program needs
# only the C library, and no newer one than the README names. Then rpmlint, which must find no
# error.
#   usage: rpm_test.sh <build folder>
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
package_setup "$1"

rm -f "$build"/pgmembed-*.rpm
(cd "$build" && logged "$tmp/cpack.log" "cpack -G RPM" cpack -G RPM)
rpm=$build/pgmembed-$version-1.$(uname -m).rpm
[ -f "$rpm" ] || fail "cpack made no package $rpm"

# The files, apart from the build-id links rpmbuild adds for debuggers.
rpm -qp --qf '[%{FILENAMES}\n]' "$rpm" | grep -v '^/usr/lib/\.build-id' >"$tmp/contents"
has_exactly "$tmp/contents" /usr/bin/pgmembed /usr/share/man/man1/pgmembed.1.gz \
    /usr/share/licenses/pgmembed /usr/share/licenses/pgmembed/LICENSE \
    /usr/share/doc/pgmembed /usr/share/doc/pgmembed/README.md /usr/share/doc/pgmembed/changelog \
    /usr/lib/cmake /usr/lib/cmake/pgmembed "${cmake_package[@]/#//usr/lib/cmake/pgmembed/}"
[ "$(rpm -qp --licensefiles "$rpm")" = /usr/share/licenses/pgmembed/LICENSE ] ||
    fail "the licence is not marked %license"
for tag in VERSION LICENSE; do
    rpm -qp --qf "%{$tag}\n" "$rpm"
done | paste -sd ' ' | grep -qx "$version MIT" ||
    fail "the package's version is not $version or its licence not MIT"
summary_says_both_forms RPM "$(rpm -qp --qf '%{SUMMARY}' "$rpm")" \
    "$(rpm -qp --qf '%{DESCRIPTION}' "$rpm")"

root=$tmp/root
mkdir "$root"
rpm2cpio "$rpm" | (cd "$root" && cpio -idm --quiet)
program=$root/usr/bin/pgmembed
converts_as_built "$program"

# The C and C++ runtimes are in the program: from the system it takes only the C library. The
# newest symbol version it takes from there is the oldest glibc it runs on.
readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort >"$tmp/needed"
printf '%s\n' ld-linux-x86-64.so.2 libc.so.6 | diff - "$tmp/needed" ||
    fail "the program needs other libraries than the C library"
glibc=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1 | sed 's/GLIBC_//')
echo "the program needs glibc $glibc or newer"
grep -qF "glibc $glibc or newer" README.md ||
    fail "README.md does not say that the RPM needs glibc $glibc"

zcat "$root/usr/share/man/man1/pgmembed.1.gz" | cmp - "$build/pgmembed.1" ||
    fail "the packaged man page is not the build's"
cmp "$root/usr/share/licenses/pgmembed/LICENSE" LICENSE || fail "the packaged licence is not LICENSE"
cmp "$root/usr/share/doc/pgmembed/changelog" packaging/changelog || fail "the packaged changelog"

builds_consumer "$root/usr"
echo "unpacked, run, and used by a CMake project from $root"

rpmlint -c packaging/rpmlint.toml "$rpm" || fail "rpmlint finds errors in the package"
bash tests/tools/publish.sh "$rpm" 'pgmembed-*.rpm'
