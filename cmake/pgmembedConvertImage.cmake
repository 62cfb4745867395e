# The build step of pgmembed_add_image, run in the output folder:
#   cmake -DPGMEMBED=<program> [-DEMULATOR=<command>] -DIMAGE=<image> -DNAME=<name> -P <this file>
# Converts a copy of IMAGE named NAME.pgm into NAME.c, so that the generated comment names only
# these two. The copy goes whatever happens, and a failed NAME.c with it, so that no later build
# takes it for done; pgmembed's message then names IMAGE, not the copy.
cmake_minimum_required(VERSION 3.25)

foreach(variable PGMEMBED IMAGE NAME)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "pgmembedConvertImage.cmake: ${variable} is not set")
    endif()
endforeach()

set(copy "${NAME}.pgm")
set(output "${NAME}.c")
file(COPY_FILE "${IMAGE}" "${copy}" RESULT failure)
if(failure)
    file(REMOVE "${copy}" "${output}")
    message(FATAL_ERROR "cannot copy \"${IMAGE}\": ${failure}")
endif()
execute_process(COMMAND ${EMULATOR} "${PGMEMBED}" "${copy}" "${output}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
file(REMOVE "${copy}")
if(NOT status STREQUAL "0")
    file(REMOVE "${output}")
    string(REPLACE "${copy}" "${IMAGE}" errors "${errors}")
    string(STRIP "${errors}" errors)
    if(errors STREQUAL "")
        set(errors "pgmembed ended with \"${status}\" converting \"${IMAGE}\"")
    endif()
    # Lines that begin with a space are printed as they stand, not wrapped.
    string(REPLACE "\n" "\n " errors "${errors}")
    message(FATAL_ERROR " ${errors}")
endif()
if(NOT errors STREQUAL "")
    message(NOTICE "${errors}")
endif()
