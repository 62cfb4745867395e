#!/usr/bin/env bash
# The launcher of the Windows unit tests under wine, as ctest starts them:
#   wine-launcher.sh WINE PROGRAM ARGUMENTS...
#
# The program's output goes to files and is passed on when it has ended. The first program of a
# new wine server starts wine's own processes (wineboot, services.exe, explorer.exe,
# winedevice.exe), which take over its standard output and error and keep them until the server
# ends. On a pipe of ctest's, that made the first test of each new server last until the server
# ended (48 s for a test of half a second), and a crash of one of those processes at its end ("Unhandled page
# fault ... at address 000000031CAA2391", inside ntoskrnl.exe, which only winedevice.exe loads)
# was written into the output of whichever program had started that server.
#
# One failure is wine's and is run once more: the program ends with status 1 and no output at
# all, on either stream. The test program writes and flushes its "[ RUN      ]" line before each
# test's body, and a crash under wine writes wine's "Unhandled" message, so a failure of the
# program or of a test is never silent: it is passed on as it is, the first time.
# The evidence: in one of four full runs, one unit test ended at once (0.00 s), "Failed" with no
# output, and passed alone and on every other run. In about 3,900 starts of the unit tests here
# (ctest -j 8 and -j 15, a new wine server for each run, a new prefix as the step makes it, the
# end-to-end tests beside, load 10 to 14, starts timed against the server's shutdown) it did not
# show again. It showed twice in the end-to-end tests, in 5 runs of the step that kept one wine
# server for the whole step: pgmembed.exe ended with status 1 and nothing on either stream, once
# where it converts (e2e.Placement) and once where its message was due (manpage, which then
# passed three times alone). pgmembed prints a message with every status 1: a silent one is
# wine's doing.
set -u
out=$(mktemp)
err=$(mktemp)
for attempt in 1 2; do
    "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
        break
    fi
    echo "wine-launcher: ended with status $status and no output; started once more" >&2
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
if [ "$status" -gt 128 ]; then # ended by a signal: end by it too, so that ctest reports it
    kill -s "$((status - 128))" $$
fi
exit "$status"
