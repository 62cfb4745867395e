#!/usr/bin/env bash
# Checks that a release build of pgmembed is hardened: PIE, full RELRO with immediate binding, the
# stack protector and, with --fortified, fortified library calls. (glibc's fortified printf needs
# a GCC builtin, and the program's other calls have no size known when compiling, so a clang
# build has none to show.)
# A static program holds the C library's own protector and fortified calls, whether or not the
# program's code calls them: for it, those two checks look at what the objects given (the
# program's own, and libraries of ours) call.
#   usage: check-hardening.sh [--fortified] program [object-or-library...]
set -u
fortified=false
[ "$1" = --fortified ] && fortified=true && shift
bin=$1
shift
# CMake hands the objects of a target as one word, divided by ';'.
objects=()
for word in "$@"; do
    IFS=';' read -ra parts <<<"$word"
    objects+=("${parts[@]}")
done
set -- "${objects[@]}"
status=0
check() { # what, command...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok: $what"
    else
        echo "missing: $what"
        status=1
    fi
}
check "position-independent executable" grep -q 'Type: *DYN' <(readelf -hW "$bin")
check "RELRO segment" grep -q 'GNU_RELRO' <(readelf -lW "$bin")
check "immediate binding (BIND_NOW)" grep -qE 'BIND_NOW|FLAGS_1.*NOW' <(readelf -dW "$bin")
if readelf -lW "$bin" | grep -q 'Requesting program interpreter'; then
    calls() { readelf --dyn-syms -W "$bin" | sed 's/@.*//'; }
elif [ $# -gt 0 ]; then
    calls() { nm -u "$@"; }
else
    echo "missing: the objects of a static program, to see its calls"
    exit 1
fi
check "stack protector (__stack_chk_fail)" grep -qE '__stack_chk_fail(_local)?$' <(calls "$@")
$fortified && check "fortified calls (__*_chk)" grep -qE '__[a-z]+_chk$' <(calls "$@")
check "no executable stack" grep -qE 'GNU_STACK.* RW ' <(readelf -lW "$bin")
exit $status
