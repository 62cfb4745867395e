#!/usr/bin/env bash
# Builds pgmembed in each configuration and runs every test, one counted step at a time: the lint,
# g++ and clang++ with -Werror, valgrind, the sanitizers, the fuzzers and the packages. A failed
# step does not stop the run. It prints a line when a step starts ("started 9/19: ...") and one
# when it ends; a step's whole output goes to its log, build-logs/<n>-<name>.log, and a failed
# step prints the end of it. Each test skipped within a step (a missing tool, a case that cannot
# apply to that build) is written to build-logs/<n>-<name>.skips by tests/lib/testlib.py. The run
# ends by listing those skips, one a line, then a line naming the steps that failed or were
# skipped, then "N passed, N failed, N skipped; N skips within them, N for a missing tool".
# The exit status is 1 if any step failed. Temporary files go to build-tmp/, which is removed at
# the end: the run leaves nothing in TMPDIR.
#   usage: tests/run-all.sh [--list | <step number>...]
#     --list         the steps, numbered
#     step numbers   only those steps (a step may need the build folder of an earlier one)
#   FUZZ_SECONDS  how long each fuzzer runs after replaying its corpus (default 60)
#   CI=true       a skipped step, or a test skipped for a missing tool, counts as failed: CI must
#                 run every test
#
# A step is `step "<name>" <command...>`: exit status 0 is passed, 77 is skipped (the command
# says why, in its last line), anything else is failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# need: a tool of tests/tools/tools.txt, or the step is skipped (status 77).
# shellcheck source=tests/lib/lib.sh
source tests/lib/lib.sh

jobs=$(nproc)
passed=0
failed=()
skipped=()
steps=0
logs="build-logs"

run_step() { # number of the step
    local number=$1 name=${step_names[$1 - 1]} rc start=$SECONDS log
    steps=$((steps + 1))
    log=${name,,}
    log=$logs/$(printf '%02d' "$number")-$(tr -cs 'a-z0-9' - <<<"${log//++/pp}" | cut -c1-60 | sed 's/-*$//')
    # A run of chosen steps also says which step of the whole run this is.
    local which=""
    [ ${#chosen[@]} -lt ${#step_names[@]} ] && which=" (step $number)"
    echo "started $steps/${#chosen[@]}$which: $name"
    # A subshell outside any condition, so that set -e still holds inside shell functions.
    set +e
    (
        set -e
        export PGMEMBED_SKIP_LOG=$PWD/$log.skips
        eval "${step_commands[$number - 1]}"
    ) >"$log.log" 2>&1 </dev/null
    rc=$?
    set -e
    log=$log.log
    local took="$((SECONDS - start)) s"
    if [ "$rc" -eq 0 ]; then
        passed=$((passed + 1))
        echo "passed ($took): $name"
    elif [ "$rc" -eq 77 ] && [ "${CI:-}" = true ]; then
        failed+=("$name")
        echo "failed: skipped in CI, which must run every step ($took): $name: $(tail -n 1 "$log")"
    elif [ "$rc" -eq 77 ]; then
        skipped+=("$name")
        echo "skipped ($took): $name: $(tail -n 1 "$log")"
    else
        failed+=("$name")
        echo "failed with exit status $rc ($took): $name"
        tail -n 40 "$log" | sed 's/^/    /'
        echo "    (the end of $log)"
    fi
}

step_names=()
step_commands=()
step() { # name, command...
    step_names+=("$1")
    step_commands+=("$(printf '%q ' "${@:2}")")
}

# In CI a test that cannot be built (no GoogleTest, no Python) fails the configure step.
require_tests=OFF
[ "${CI:-}" = true ] && require_tests=ON

# Every test of the build, the slow ones too; those under valgrind are a step of their own.
configure_and_test() { # build-dir, then cmake options
    local dir=$1
    shift
    cmake -S . -B "$dir" -DPGMEMBED_WERROR=ON -DPGMEMBED_REQUIRE_TESTS=$require_tests \
        -DPGMEMBED_FULL_TESTS=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure -LE valgrind
}

gcc_build() {
    configure_and_test build-gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
}

clang_build() {
    need clang++
    configure_and_test build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
}

valgrind_e2e() {
    need valgrind
    ctest --test-dir build-gcc -L valgrind -j "$jobs" --output-on-failure --no-tests=error
}

netpbm_random() {
    need pamtopnm pamdepth
    python3 tests/e2e/netpbm_random.py build-gcc --files 3000
}

sanitizer_build() {
    need clang++
    configure_and_test build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGMEMBED_FUZZ=ON
}

fuzzing() {
    need clang++
    bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
}

debian_package() {
    need dpkg-deb dpkg-parsechangelog cpack
    # The package takes the C++ runtime from Debian, which the other builds link in.
    cmake -S . -B build-deb -DPGMEMBED_WERROR=ON -DPGMEMBED_STATIC_RUNTIME=OFF -DBUILD_TESTING=OFF \
        >/dev/null
    cmake --build build-deb -j "$jobs"
    bash tests/packages/deb_test.sh build-deb
}

rpm_package() {
    need rpmbuild rpm rpm2cpio cpio rpmlint cpack
    cmake -S . -B build-rpm -DPGMEMBED_WERROR=ON -DPGMEMBED_STATIC_RUNTIME=ON -DBUILD_TESTING=OFF \
        >/dev/null
    cmake --build build-rpm -j "$jobs"
    bash tests/packages/rpm_test.sh build-rpm
}

source_tarball() {
    need git cpack
    bash tests/packages/source_test.sh build-gcc
}

step "the tools the tests need (tests/tools/install-deps.sh)" bash tests/tools/install-deps.sh
step "lint: clang-format-14 over the C and C++ files, shellcheck over the scripts (tests/tools/lint.sh)" \
    bash tests/tools/lint.sh
step "g++: build and tests, the slow ones too (2 GiB inputs, pgmembed built by consumers)" gcc_build
step "a build without GoogleTest or Python (tests/build-systems/minimal-build.sh)" bash tests/build-systems/minimal-build.sh
step "clang++: build and tests, the slow ones too" clang_build
step "valgrind: the end-to-end tests of the g++ build" valgrind_e2e
step "netpbm: 3000 random headers against pamtopnm and pamdepth (tests/e2e/netpbm_random.py)" \
    netpbm_random
step "clang++ with ASan, UBSan and libFuzzer: build and every test" sanitizer_build
step "fuzzing: the corpora, then ${FUZZ_SECONDS:-60} s a target (fuzz/run.sh)" fuzzing
step "Debian package: built, unpacked, used, lintian (tests/packages/deb_test.sh)" debian_package
step "aarch64: cross build, tests under qemu (tests/cross/aarch64.sh)" bash tests/cross/aarch64.sh
step "cross consumer: an aarch64 project with the host's pgmembed (tests/cross/consumer.sh)" \
    bash tests/cross/consumer.sh
step "firmware consumer: a Cortex-M4 static library (tests/cross/firmware.sh)" \
    bash tests/cross/firmware.sh
step "Windows: MinGW-w64 cross build, tests under wine (tests/cross/windows.sh)" \
    bash tests/cross/windows.sh
step "C++ form on aarch64, arm-none-eabi and Windows, under qemu and wine (tests/cross/cxx-strings.sh)" \
    bash tests/cross/cxx-strings.sh
step "RPM: built with its own C++ runtime, unpacked, used, rpmlint (tests/packages/rpm_test.sh)" rpm_package
step "Windows ZIP: made, unzipped, run under wine (tests/cross/windows-zip.sh)" \
    bash tests/cross/windows-zip.sh
step "source tarball: the tracked files, built where unpacked (tests/packages/source_test.sh)" source_tarball
step "i686: 32-bit static build, tests, texts past 2 GiB and 4 GiB (tests/cross/i686.sh)" bash tests/cross/i686.sh

# The steps to run: all, or those named by number.
if [ "${1:-}" = --list ]; then
    for i in "${!step_names[@]}"; do
        printf '%2d  %s\n' "$((i + 1))" "${step_names[$i]}"
    done
    exit 0
fi
chosen=()
for arg in "$@"; do
    [[ $arg =~ ^[0-9]+$ ]] && [ "$arg" -ge 1 ] && [ "$arg" -le ${#step_names[@]} ] ||
        { echo "usage: tests/run-all.sh [--list | <step number, 1 to ${#step_names[@]}>...]" >&2; exit 2; }
    chosen+=("$arg")
done
[ ${#chosen[@]} -eq 0 ] && mapfile -t chosen < <(seq ${#step_names[@]})

rm -rf "$logs"
mkdir -p "$logs"
# Some tools leave files in TMPDIR (wine a wine-* folder for each new prefix, lintian an
# mldbm-elf-* file): all of them go here, and go with it.
export TMPDIR=$PWD/build-tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT

for number in "${chosen[@]}"; do
    run_step "$number"
done

# The skips within the steps, one a line, after the number of the step's log.
skips=0
for file in "$logs"/*.skips; do
    [ -f "$file" ] || continue
    [ "$skips" -eq 0 ] && echo "skips within the steps (build-logs/<n>-<step>.skips):"
    number=$(basename "$file" | cut -d- -f1)
    sort "$file" | sed "s/^/    $number /"
    skips=$((skips + $(wc -l <"$file")))
done
# testlib writes "is not installed (package" for a missing tool alone.
missing_tools=$(cat /dev/null "$logs"/*.skips 2>/dev/null | grep -c 'is not installed (package' || true)

names() { # "a", "b" or none
    [ $# -eq 0 ] && { echo none; return; }
    local out
    out=$(printf '"%s", ' "$@")
    echo "${out%, }"
}
echo "failed: $(names ${failed[@]+"${failed[@]}"}); skipped: $(names ${skipped[@]+"${skipped[@]}"}); logs: $logs/"
echo "$passed passed, ${#failed[@]} failed, ${#skipped[@]} skipped; $skips skips within them, $missing_tools for a missing tool"
[ ${#failed[@]} -eq 0 ]
