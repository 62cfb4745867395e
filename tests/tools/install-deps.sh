#!/usr/bin/env bash
# Installs what the builds and tests need and the machine lacks, where this user may (root with
# apt-get). Elsewhere it names what is missing; the steps that need it are then skipped, except
# in CI, where they fail.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have g++ || need+=(g++)
have python3 || need+=(python3)
have clang++ || need+=(clang)
# The --strings form is compiled with the two newest clangs as well.
have clang-19 || need+=(clang-19)
have clang-22 || need+=(clang-22)
# ...and with pcc, which defines __GNUC__ 4.3 and knows no "#pragma GCC diagnostic push".
have pcc || need+=(pcc)
have valgrind || need+=(valgrind)
# The lint step calls this very clang-format: another version lays some code out otherwise.
have clang-format-14 || need+=(clang-format-14)
have shellcheck || need+=(shellcheck)
have pyflakes3 || need+=(pyflakes3)
have groff || need+=(groff-base)
# The reference reader that the reader is compared with.
have pamtopnm || need+=(netpbm)
have llvm-cov || need+=(llvm)
# The MSVC ABI of a header's C linkage: clang for that target, lld-link and llvm-nm.
have lld-link || need+=(lld)
have readelf || need+=(binutils)
# The placement of --align and --section, read from objects for MSVC and Mach-O.
have llvm-readobj || need+=(llvm)
# The C++ form's objects for Mach-O and COFF, read and dumped by LLVM 22's tools.
have llvm-readobj-22 || need+=(llvm-22)
have dpkg-shlibdeps || need+=(dpkg-dev)
have lintian || need+=(lintian)
have gzip || need+=(gzip)
# The packages: the RPM made and unpacked, the ZIP unpacked, the tarball checked against git.
have rpmbuild || need+=(rpm)
have rpm2cpio || need+=(rpm2cpio)
have cpio || need+=(cpio)
have rpmlint || need+=(rpmlint)
have unzip || need+=(unzip)
have git || need+=(git)
[ -x /usr/bin/time ] || need+=(time)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The builds of projects that use pgmembed: CMake's two generators, make and Meson.
have ninja || need+=(ninja-build)
have make || need+=(make)
have meson || need+=(meson)
# The cross builds: their compilers, emulators, and GoogleTest's sources to build for the target.
have aarch64-linux-gnu-g++ || need+=(g++-aarch64-linux-gnu)
have qemu-aarch64 || need+=(qemu-user)
# The 32-bit host: i686, linked static so that its programs run here without an emulator.
have i686-linux-gnu-g++ || need+=(g++-i686-linux-gnu)
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
have arm-none-eabi-gcc || need+=(gcc-arm-none-eabi)
have arm-none-eabi-objdump || need+=(binutils-arm-none-eabi)
# The C++ form run on arm-none-eabi: C++ headers, newlib's semihosting (rdimon), and qemu-arm.
[ -d /usr/lib/arm-none-eabi/include/c++ ] || need+=(libstdc++-arm-none-eabi-newlib)
[ -f /usr/lib/arm-none-eabi/lib/rdimon.specs ] || need+=(libnewlib-arm-none-eabi)
have qemu-arm || need+=(qemu-user)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# A case-insensitive file system for the identity tests: FAT, mounted with FUSE.
have fusefat || need+=(fusefat)
have mkfs.fat || [ -x /sbin/mkfs.fat ] || [ -x /usr/sbin/mkfs.fat ] || need+=(dosfstools)
have fusermount || need+=(fuse)
# The fuzzer and sanitizer runtimes come apart from clang.
if have clang++ && ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null 2>/dev/null; then
    need+=(libclang-rt-14-dev)
fi

[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && have apt-get; then
    echo "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
else
    echo "missing: ${need[*]} (install them to run every test)" >&2
fi
