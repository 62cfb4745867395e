#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks its contents. As root, it also
# installs it, converts the sample and builds the consumer project against the installed CMake
# package, then removes it again.
#   usage: deb_test.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
rm -f "$build"/pgmembed_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/pgmembed_*.deb)
echo "package: $deb"
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/pgmembed ./usr/share/man/man1/pgmembed.1 \
    ./usr/lib/cmake/pgmembed/pgmembedConfig.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedConfigVersion.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedTargets.cmake \
    ./usr/lib/cmake/pgmembed/pgmembedAddImage.cmake; do
    grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path" >&2; exit 1; }
done
dpkg-deb --field "$deb" Depends

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed"
    exit 0
fi
if dpkg -s pgmembed >/dev/null 2>&1; then
    echo "pgmembed is already installed here; the package is not installed over it" >&2
    exit 1
fi
tmp=$(mktemp -d)
trap 'dpkg -r pgmembed >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
dpkg -i "$deb" >/dev/null
/usr/bin/pgmembed examples/sample.pgm "$tmp/sample.c"
grep -q 'unsigned char examples_sampledata\[512\]' "$tmp/sample.c"
cp -r tests/consumer "$tmp/src"
cp examples/sample.pgm "$tmp/logo.pgm" # the consumer embeds an image named logo
cmake -S "$tmp/src" -B "$tmp/build" -DIMAGE="$tmp/logo.pgm" >/dev/null
cmake --build "$tmp/build" >/dev/null 2>&1 || { echo "the consumer did not build against the package" >&2; exit 1; }
"$tmp/build/show_c" | head -1 | grep -qx '32 16'
dpkg -r pgmembed >/dev/null
[ ! -e /usr/bin/pgmembed ]
echo "installed, used and removed"
