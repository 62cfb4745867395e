# The build step of pgmembed_add_image for an image whose path holds $(name), which CMake would
# leave to make and Ninja as a variable on a command line:
#   cmake -DPGMEMBED=<program> [-DEMULATOR=<command>] -DARGS=<name>.args -P <this file>
# runs pgmembed on the image named by the first line of ARGS, with the options of the other lines,
# one a line, to <name>.c; pgmembed prints its own messages.
cmake_minimum_required(VERSION 3.25)

file(READ "${ARGS}" args)
string(FIND "${args}" "\n" end)
string(SUBSTRING "${args}" 0 ${end} image)
math(EXPR end "${end} + 1")
string(SUBSTRING "${args}" ${end} -1 options)
string(STRIP "${options}" options)
string(REPLACE "\n" ";" options "${options}")
get_filename_component(name "${ARGS}" NAME_WE)
execute_process(COMMAND ${EMULATOR} "${PGMEMBED}" ${options} "${image}" "${name}.c"
    RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "pgmembed ended with \"${status}\"")
endif()
