#!/usr/bin/env bash
# The Windows ZIP, made by cpack -G ZIP in a MinGW-w64 cross build whose toolchain file, unlike
# cmake/toolchains/'s, does not link -static: the project's own static runtimes are what keeps the
# program from needing MinGW's DLLs. The ZIP holds exactly its files; unzipped, its program runs
# under wine and writes what the Linux build writes, and its CMake package, loaded by a CMake
# project from two places, names the program in each.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cross_setup
need x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump cpack unzip groff
start_wine

toolchain=$scratch/dynamic-runtimes.cmake
printf 'include(%s)\nset(CMAKE_EXE_LINKER_FLAGS_INIT "")\n' "$toolchains/x86_64-w64-mingw32.cmake" \
    >"$toolchain"
cross_build "$toolchain" -DBUILD_TESTING=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && logged "$build.cpack.log" "cpack -G ZIP" cpack -G ZIP)
top=pgmembed-$version-win64
zip=$build/$top.zip
[ -f "$zip" ] || fail "cpack made no $zip"

unzip -Z1 "$zip" | grep -v '/$' | sort >"$scratch/contents"
printf "$top/%s\n" bin/pgmembed.exe LICENSE README.md pgmembed.txt \
    lib/cmake/pgmembed/pgmembed{Config,ConfigVersion,Targets,Targets-release,AddImage,ConvertImage}.cmake |
    sort | diff - "$scratch/contents" ||
    fail "the ZIP's files are not the ones expected (< missing, > extra)"
unzip -q "$zip" -d "$scratch/unzipped"
root=$scratch/unzipped/$top

# Only DLLs that every Windows has: the system's own and its C runtime.
x86_64-w64-mingw32-objdump -p "$root/bin/pgmembed.exe" | sed -n 's/^\tDLL Name: //p' \
    >"$scratch/imports"
echo "pgmembed.exe imports: $(paste -sd ' ' "$scratch/imports")"
[ -s "$scratch/imports" ] || fail "no import table in pgmembed.exe"
windows='kernel32|advapi32|user32|shell32|ntdll|bcrypt|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+'
if grep -viE "^($windows)\.dll\$" "$scratch/imports"; then
    fail "pgmembed.exe needs DLLs that Windows does not ship"
fi

# The same sample, converted by the unzipped program and by a Linux build.
build_host_pgmembed
for side in linux windows; do
    mkdir "$scratch/$side"
    cp examples/sample.pgm "$scratch/$side/"
done
(cd "$scratch/linux" && "$host/pgmembed" sample.pgm sample.c)
(cd "$scratch/windows" && "$wine" "$root/bin/pgmembed.exe" sample.pgm sample.c)
cmp "$scratch/linux/sample.c" "$scratch/windows/sample.c" ||
    fail "the unzipped program's output differs from the Linux build's"
[ "$("$wine" "$root/bin/pgmembed.exe" --version | tr -d '\r')" = "pgmembed $version" ] ||
    fail "the unzipped program is not of version $version"

# The man page as plain ASCII text of this version: no escape sequences or overstrikes.
LC_ALL=C grep -q '[^ -~]' "$root/pgmembed.txt" && fail "pgmembed.txt is not plain ASCII text"
grep -q '^NAME$' "$root/pgmembed.txt" || fail "pgmembed.txt has no NAME section"
grep -qE "^pgmembed $version .* PGMEMBED\(1\)\$" "$root/pgmembed.txt" ||
    fail "pgmembed.txt is not of version $version"
cmp "$root/LICENSE" LICENSE && cmp "$root/README.md" README.md || fail "the ZIP's LICENSE or README.md"

# Relocatable: no absolute path in the CMake package, and wherever it is unpacked, find_package
# takes the program beside it (the exported targets check that the file is there).
if grep -nF -e "$source" -e "$scratch" -e /usr/ -e 'Program Files' "$root"/lib/cmake/pgmembed/*.cmake ||
    grep -nE '(^|[^A-Za-z])[A-Za-z]:[/\\]' "$root"/lib/cmake/pgmembed/*.cmake; then
    fail "the CMake package names absolute paths"
fi
grep -qE 'IMPORTED_LOCATION_RELEASE "\$\{_IMPORT_PREFIX\}/bin/pgmembed\.exe"' \
    "$root/lib/cmake/pgmembed/pgmembedTargets-release.cmake" ||
    fail "the imported program is not bin/pgmembed.exe"
mkdir "$scratch/where"
cat >"$scratch/where/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(where LANGUAGES NONE)
find_package(pgmembed REQUIRED)
get_target_property(program pgmembed::pgmembed IMPORTED_LOCATION_RELEASE)
message(STATUS "program: ${program}")
END
mkdir "$scratch/elsewhere"
for prefix in "$root" "$scratch/elsewhere/$top"; do
    [ -d "$prefix" ] || mv "$root" "$prefix"
    rm -rf "$scratch/where/build"
    logged "$scratch/where.log" "find_package does not load the package in $prefix" \
        cmake -S "$scratch/where" -B "$scratch/where/build" -DCMAKE_PREFIX_PATH="$prefix"
    grep -qxF -- "-- program: $prefix/bin/pgmembed.exe" "$scratch/where.log" ||
        { cat "$scratch/where.log"; fail "the package in $prefix does not name its own bin/pgmembed.exe"; }
done

bash tests/tools/publish.sh "$zip" 'pgmembed-*-win64.zip'
echo "windows zip: passed"
