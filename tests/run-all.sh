#!/usr/bin/env bash
# Builds pgmembed in each configuration and runs every test: g++ and clang++ with -Werror, the
# sanitizers, valgrind, the fuzzers and the Debian package.
#   FUZZ_SECONDS  how long each fuzzer runs after replaying its corpus (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

jobs=$(nproc)
have() { command -v "$1" >/dev/null 2>&1; }
step() { printf '\n=== %s\n' "$*"; }
skip() {
    if [ "${CI:-}" = true ]; then
        echo "cannot run: $*" >&2
        exit 1
    fi
    echo "skipped: $*"
}
configure_and_test() { # build-dir, then cmake options
    local dir=$1
    shift
    cmake -S . -B "$dir" -DPGMEMBED_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

step "g++: build and tests"
configure_and_test build-gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++

step "clang++: build and tests"
if have clang++; then
    configure_and_test build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
else
    skip "clang++ is not installed"
fi

step "valgrind: the end-to-end tests of the g++ build"
if have valgrind; then
    PGMEMBED_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite" \
        ctest --test-dir build-gcc -R '^e2e' -j "$jobs" --output-on-failure
else
    skip "valgrind is not installed"
fi

step "clang++ with ASan, UBSan and libFuzzer: every test, the fuzz corpora, then fuzzing"
if have clang++; then
    configure_and_test build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGMEMBED_FUZZ=ON
    bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
else
    skip "clang++ is not installed"
fi

step "Debian package"
if have dpkg-deb; then
    bash tests/deb_test.sh build-gcc
else
    skip "dpkg-deb is not installed"
fi
