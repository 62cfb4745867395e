# 64-bit Windows with MinGW-w64; target programs run under wine, in the WINEPREFIX of the caller.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model: GoogleTest needs std::mutex, which GCC 12 has only there.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A cache default, so that -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH can let a project find host
# tools such as pgmembed installed outside the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY CACHE STRING
    "Where find_package looks: ONLY in the target's root, NEVER there, or BOTH")
# Static runtime libraries, so the programs need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
