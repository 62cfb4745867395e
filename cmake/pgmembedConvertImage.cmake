# The build step of pgmembed_add_image, run in its private folder:
#   cmake -DPGMEMBED=<program> [-DEMULATOR=<command>] -DARGS=<name>.args -DOUTPUT_DIR=<folder>
#         -P <this file>
# ARGS holds the image's path on its first line, then pgmembed's arguments, each a quoted CMake
# argument on a line of its own. Removes <name>.c and <name>.h from OUTPUT_DIR, runs pgmembed on
# the image to make both here, and moves them there only when both are whole, the header first
# (make counts the C file's rule as the step's): a failed run leaves neither, old or cut short,
# for a later build to take for done. pgmembed's own messages name the image.
cmake_minimum_required(VERSION 3.25)

file(READ "${ARGS}" args)
string(FIND "${args}" "\n" end)
string(SUBSTRING "${args}" 0 ${end} image)
math(EXPR end "${end} + 1")
string(SUBSTRING "${args}" ${end} -1 arguments)
get_filename_component(name "${ARGS}" NAME_WE)

file(REMOVE "${OUTPUT_DIR}/${name}.c" "${OUTPUT_DIR}/${name}.h")
# As quoted arguments, which no ';' or line feed in them splits. pgmembed's message is shown as it
# prints it, and read for a hint in the function's words.
cmake_language(EVAL CODE
    "execute_process(COMMAND \${EMULATOR} \"\${PGMEMBED}\" ${arguments} RESULT_VARIABLE status
        ERROR_VARIABLE errors ECHO_ERROR_VARIABLE)")
if(NOT status STREQUAL "0")
    set(hint "")
    # pgmembed's refusals of samples above 255 (DIAGNOSTICS in its man page) name its options;
    # here the keywords that pass them say what to do, each with what it makes of the samples.
    set(wide_keywords "SCALE, which maps them to 0-255" "BITS <n>, which maps them to 0 to 2^n-1")
    set(start "\nfile \"${image}\" ")
    string(FIND "\n${errors}" "${start}" at)
    set(after "")
    if(at GREATER_EQUAL 0)
        string(LENGTH "${start}" length)
        math(EXPR at "${at} + ${length}")
        string(SUBSTRING "\n${errors}" ${at} -1 after)
    endif()
    if(after MATCHES "^has (two-byte samples|maxval [0-9]+, above 255); ")
        list(JOIN wide_keywords ", or " keywords)
        set(hint "; its samples are above 255: give pgmembed_add_image the keyword ${keywords}")
    endif()
    message(FATAL_ERROR
        "pgmembed_add_image: pgmembed ended with \"${status}\" on \"${image}\"${hint}")
endif()
file(RENAME "${name}.h" "${OUTPUT_DIR}/${name}.h")
file(RENAME "${name}.c" "${OUTPUT_DIR}/${name}.c")
