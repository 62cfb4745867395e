#!/usr/bin/env bash
# Gathers an artifact that a package test has checked in build-dist/, in place of its earlier
# versions, and writes build-dist/SHA256SUMS anew for all the artifacts there.
#   usage: publish.sh <artifact> <the glob of its earlier versions>
set -euo pipefail
artifact=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dist=$(dirname "$0")/../../build-dist
mkdir -p "$dist"
cd "$dist"
rm -f -- $2
cp "$artifact" .
for name in pgmembed_*.deb pgmembed-*.rpm pgmembed-*-win64.zip pgmembed-*[0-9].tar.gz; do
    if [ -f "$name" ]; then sha256sum -- "$name"; fi
done >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
sha256sum --quiet -c SHA256SUMS
name=$(basename "$artifact")
grep -q "  $name\$" SHA256SUMS || { echo "FAILED: SHA256SUMS does not list $name" >&2; exit 1; }
echo "artifact: $PWD/$name ($(stat -c %s "$name") bytes), listed in SHA256SUMS"
