# Bare-metal Cortex-M4 with the GNU Arm toolchain: no operating system, so CMake checks the
# compilers with a static library instead of a program it cannot link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A cache default, so that -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH can let a project find host
# tools such as pgmembed installed outside the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY CACHE STRING
    "Where find_package looks: ONLY in the target's root, NEVER there, or BOTH")
