#!/usr/bin/env bash
# Checks that a release build of pgmembed is hardened: PIE, full RELRO with immediate binding, the
# stack protector and, with --fortified, fortified library calls. (glibc's fortified printf needs
# a GCC builtin, and the program's other calls have no size known when compiling, so a clang
# build has none to show.)
#   usage: check-hardening.sh [--fortified] program
set -u
fortified=false
[ "$1" = --fortified ] && fortified=true && shift
bin=$1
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
check "stack protector (__stack_chk_fail)" grep -q '__stack_chk_fail' <(readelf --dyn-syms -W "$bin")
$fortified && check "fortified calls (__*_chk)" grep -qE '__[a-z]+_chk@' <(readelf --dyn-syms -W "$bin")
check "no executable stack" grep -qE 'GNU_STACK.* RW ' <(readelf -lW "$bin")
exit $status
