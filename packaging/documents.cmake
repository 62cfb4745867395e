# Makes the documents in the forms the packages have in place of a plain install's.
#   cmake -DFORM=packages -DSOURCE_DIR=<source> -DPAGE=<man page> -DOUT=<folder> -DGZIP=<gzip>
#       -P documents.cmake
# makes, for the .deb and the RPM, the man page and the changelog compressed as both want them,
# and the licence as Debian's machine-readable copyright file;
#   cmake -DFORM=windows -DPAGE=<man page> -DOUT=<folder> -DGROFF=<groff> -P documents.cmake
# makes pgmembed.txt, the man page as plain text for the Windows ZIP.
file(MAKE_DIRECTORY "${OUT}")

if(FORM STREQUAL "windows")
    # -P-cbou: no escape sequences, bold or underlining; ASCII, so that any editor shows it.
    execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${PAGE}"
        OUTPUT_FILE "${OUT}/pgmembed.txt" ERROR_VARIABLE warnings RESULT_VARIABLE failed)
    if(failed OR warnings)
        message(FATAL_ERROR "groff ${PAGE}: ${failed} ${warnings}")
    endif()
    return()
elseif(NOT FORM STREQUAL "packages")
    message(FATAL_ERROR "documents.cmake: FORM is packages or windows, not \"${FORM}\"")
endif()

# -n: no name or time stamp in the header, so a rebuild gives the same bytes.
foreach(pair "${PAGE};pgmembed.1.gz" "${SOURCE_DIR}/packaging/changelog;changelog.gz")
    list(GET pair 0 input)
    list(GET pair 1 output)
    execute_process(COMMAND "${GZIP}" -9n INPUT_FILE "${input}"
        OUTPUT_FILE "${OUT}/${output}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${input}: ${failed}")
    endif()
endforeach()

# The licence text, with the lines after its copyright notice indented and empty lines as " .".
file(READ "${SOURCE_DIR}/LICENSE" licence)
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0)
    message(FATAL_ERROR "LICENSE: no MIT permission notice")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(STRINGS "${SOURCE_DIR}/LICENSE" notice REGEX "^Copyright \\(c\\) ")
string(REPLACE "Copyright (c) " "" notice "${notice}")
file(WRITE "${OUT}/copyright" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pgmembed

Files: *
Copyright: ${notice}
License: Expat
 ${licence}
")
