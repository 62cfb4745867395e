# What the toolchain files beside this one share: the GNU cross compilers <triple>-gcc and
# <triple>-g++ (each with the suffix given, if any), the target's own libraries and headers only,
# the host's programs only.
#   usage, in a toolchain file: include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
#                               pgmembed_gnu_cross(<triple> [<suffix>])
macro(pgmembed_gnu_cross triple)
    set(CMAKE_C_COMPILER ${triple}-gcc${ARGN})
    set(CMAKE_CXX_COMPILER ${triple}-g++${ARGN})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    # A cache default, so that -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH can let a project find
    # host tools such as pgmembed installed outside the target's root.
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY CACHE STRING
        "Where find_package looks: ONLY in the target's root, NEVER there, or BOTH")
endmacro()
