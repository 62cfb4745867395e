# Bare-metal Cortex-M4 with the GNU Arm toolchain: no operating system, so CMake checks the
# compilers with a static library instead of a program it cannot link.
include(${CMAKE_CURRENT_LIST_DIR}/gnu-cross.cmake)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
pgmembed_gnu_cross(arm-none-eabi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
