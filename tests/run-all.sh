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

# Cross builds and their consumers; each script exits 77 where a tool is missing.
if ! declare -F run_step >/dev/null; then
    run_step() { # name, command...
        local status=0
        step "$1"
        shift
        "$@" || status=$?
        if [ "$status" -eq 77 ]; then
            skip "see above"
        elif [ "$status" -ne 0 ]; then
            exit "$status"
        fi
    }
fi
run_step "aarch64: cross build, tests under qemu" bash tests/cross/aarch64.sh
run_step "cross consumer: aarch64 project with the host's pgmembed" bash tests/cross/consumer.sh
run_step "firmware consumer: Cortex-M4 static library" bash tests/cross/firmware.sh
run_step "Windows: MinGW-w64 cross build, tests under wine" bash tests/cross/windows.sh
