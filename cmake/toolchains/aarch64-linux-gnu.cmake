# Linux on 64-bit ARM with Debian's cross compilers; target programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A cache default, so that -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH can let a project find host
# tools such as pgmembed installed outside the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY CACHE STRING
    "Where find_package looks: ONLY in the target's root, NEVER there, or BOTH")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
