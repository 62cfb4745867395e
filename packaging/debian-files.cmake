# Makes the files the Debian package has in place of a plain install's: the man page and the
# changelog compressed as Debian wants them, and the licence as a machine-readable copyright file.
#   cmake -DSOURCE_DIR=<source> -DOUT=<folder> -DGZIP=<gzip> -P debian-files.cmake
file(MAKE_DIRECTORY "${OUT}")

# -n: no name or time stamp in the header, so a rebuild gives the same bytes.
foreach(pair "src/pgmembed.1;pgmembed.1.gz" "packaging/changelog;changelog.gz")
    list(GET pair 0 input)
    list(GET pair 1 output)
    execute_process(COMMAND "${GZIP}" -9n INPUT_FILE "${SOURCE_DIR}/${input}"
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
