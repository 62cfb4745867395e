# Linux on 32-bit x86 with Debian's cross compilers. The programs are linked static, so that an
# x86-64 Linux host runs them as they are, with no emulator and no 32-bit C library installed.
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
pgmembed_gnu_cross(i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
# Static and position-independent: loaded at a random address, as the native build is. Last on
# the link line, after the -pie that CMake adds, which would otherwise ask for the dynamic loader.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-static-pie")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-static-pie")
# An x86 host, 32- or 64-bit, runs these programs itself: pgmembed's build then runs them at
# build and test time as it would a native build's.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    set(PGMEMBED_HOST_RUNS_TARGET ON)
endif()
