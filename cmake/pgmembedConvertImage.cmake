# The build step of pgmembed_add_image, run in the function's private folder:
#   cmake -DPGMEMBED=<program> [-DEMULATOR=<command>] -DNAME=<name> -DOUTPUT_DIR=<folder>
#         -P <this file>
# NAME.args holds four lines: ON or OFF for CONST, the values of ALIGN and SECTION (empty where
# not given), and the image's path. Converts a copy of the
# image named NAME.pgm into NAME.c and NAME.h here, so that their comments name only these three,
# then moves both into OUTPUT_DIR. The copy goes whatever happens; on failure the two files go too,
# here and in OUTPUT_DIR, so that no later build takes them for done, and pgmembed's message names
# the image, not the copy.
cmake_minimum_required(VERSION 3.25)

foreach(variable PGMEMBED NAME OUTPUT_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "pgmembedConvertImage.cmake: ${variable} is not set")
    endif()
endforeach()
file(READ "${NAME}.args" args)
foreach(variable CONST ALIGN SECTION)
    string(FIND "${args}" "\n" end)
    string(SUBSTRING "${args}" 0 ${end} ${variable})
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${args}" ${end} -1 args)
endforeach()
set(IMAGE "${args}")

set(copy "${NAME}.pgm")
set(made "${NAME}.c" "${NAME}.h")
set(outputs "${OUTPUT_DIR}/${NAME}.c" "${OUTPUT_DIR}/${NAME}.h")
set(options --name "${NAME}" --header "${NAME}.h")
if(CONST)
    list(APPEND options --const)
endif()
if(NOT ALIGN STREQUAL "")
    list(APPEND options --align "${ALIGN}")
endif()
if(NOT SECTION STREQUAL "")
    list(APPEND options --section "${SECTION}")
endif()

file(REMOVE ${made})
file(COPY_FILE "${IMAGE}" "${copy}" RESULT failure)
if(failure)
    file(REMOVE "${copy}" ${made} ${outputs})
    message(FATAL_ERROR "cannot copy \"${IMAGE}\": ${failure}")
endif()
execute_process(COMMAND ${EMULATOR} "${PGMEMBED}" ${options} "${copy}" "${NAME}.c"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
file(REMOVE "${copy}")
if(status STREQUAL "0")
    foreach(file output IN ZIP_LISTS made outputs)
        file(RENAME "${file}" "${output}" RESULT failure)
        if(failure)
            set(status "${failure}")
            set(errors "cannot move \"${file}\" to \"${output}\": ${failure}")
            break()
        endif()
    endforeach()
endif()
if(NOT status STREQUAL "0")
    file(REMOVE ${made} ${outputs})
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
