# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): what goes into its package. The
# program and the CMake package (component Unspecified) go into every one; the documents each in
# the form of its own component: debian for the .deb, rpm for the RPM, windows for a Windows ZIP,
# and doc, as a plain install has them, for any other archive.
if(CPACK_INSTALLED_DIRECTORIES)
    # The source package: the source tree itself, under pgmembed-<version>/.
    return()
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
    set(documents debian)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    if(CPACK_PGMEMBED_STATIC_RUNTIME)
        message(FATAL_ERROR "The Debian package takes the C++ runtime from Debian, as its policy "
            "asks: configure with -DPGMEMBED_STATIC_RUNTIME=OFF, build, and run cpack again.")
    endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(documents rpm)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    if(NOT CPACK_PGMEMBED_STATIC_RUNTIME)
        message(FATAL_ERROR "The RPM is for other systems than this one, whose C++ runtime they "
            "may not have: configure with -DPGMEMBED_STATIC_RUNTIME=ON, build, and run cpack again.")
    endif()
elseif(CPACK_GENERATOR STREQUAL "ZIP" AND CPACK_PGMEMBED_WINDOWS)
    set(documents windows)
    if(NOT CPACK_PGMEMBED_WINDOWS_DOCUMENTS)
        message(FATAL_ERROR "The Windows ZIP needs its man page as text, which groff makes: "
            "install groff, configure again, build, and run cpack again.")
    endif()
else()
    set(documents doc)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_PGMEMBED_BINARY_DIR};pgmembed;Unspecified;/"
    "${CPACK_PGMEMBED_BINARY_DIR};pgmembed;${documents};/")
