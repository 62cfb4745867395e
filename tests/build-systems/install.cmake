# pgmembed installed afresh from the build tree BUILD into PREFIX, for the tests of the projects
# that use it: cmake -D BUILD=<build dir> -D PREFIX=<prefix> -P install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    COMMAND_ERROR_IS_FATAL ANY)
