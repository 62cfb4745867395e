# 64-bit Windows with MinGW-w64; target programs run under wine, in the WINEPREFIX of the caller.
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model: GoogleTest needs std::mutex, which GCC 12 has only there.
pgmembed_gnu_cross(x86_64-w64-mingw32 -posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Static runtime libraries, so the programs need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
