# Included by CMakeLists.txt where PGMEMBED_INSTALL is on: the install rules. A plain install
# has the program, its man page, the licence, and a CMake package with pgmembed::pgmembed and
# pgmembed_add_image.
include(CMakePackageConfigHelpers)
set(PGMEMBED_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pgmembed)
install(TARGETS pgmembed EXPORT pgmembedTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT pgmembedTargets NAMESPACE pgmembed:: DESTINATION ${PGMEMBED_CMAKE_DIR})
configure_package_config_file(cmake/pgmembedConfig.cmake.in pgmembedConfig.cmake
    INSTALL_DESTINATION ${PGMEMBED_CMAKE_DIR})
# pgmembed runs on the host and writes plain C, so a project for any CPU may use it.
write_basic_package_version_file(pgmembedConfigVersion.cmake COMPATIBILITY SameMajorVersion
    ARCH_INDEPENDENT)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/pgmembedConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/pgmembedConfigVersion.cmake
    cmake/pgmembedAddImage.cmake
    cmake/pgmembedConvertImage.cmake
    DESTINATION ${PGMEMBED_CMAKE_DIR})

# The documents come in the form a plain install has them (component doc), and in those of
# the packages, which only CPack installs (packaging/cpack-generators.cmake chooses one).
install(FILES ${PGMEMBED_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT doc)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
find_program(PGMEMBED_GZIP gzip)
find_program(PGMEMBED_GROFF groff)
set(documents ${CMAKE_CURRENT_BINARY_DIR}/documents)
if(PGMEMBED_GZIP AND PROJECT_IS_TOP_LEVEL)
    add_custom_command(OUTPUT ${documents}/pgmembed.1.gz ${documents}/changelog.gz
            ${documents}/copyright
        COMMAND ${CMAKE_COMMAND} -DFORM=packages -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DPAGE=${PGMEMBED_MANPAGE} -DOUT=${documents} -DGZIP=${PGMEMBED_GZIP}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/documents.cmake
        DEPENDS ${PGMEMBED_MANPAGE} packaging/changelog LICENSE packaging/documents.cmake
        COMMENT "Making the packages' man page, changelog and copyright file")
    add_custom_target(pgmembed_package_documents ALL
        DEPENDS ${documents}/pgmembed.1.gz ${documents}/changelog.gz ${documents}/copyright)
    # The .deb: the man page and the changelog gzipped, the licence as a copyright file.
    install(FILES ${documents}/pgmembed.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
    install(FILES ${documents}/changelog.gz ${documents}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
    # The RPM, in Fedora's places: the man page gzipped, the licence apart from the documents.
    install(FILES ${documents}/pgmembed.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT rpm EXCLUDE_FROM_ALL)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/pgmembed
        COMPONENT rpm EXCLUDE_FROM_ALL)
    install(FILES README.md packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT rpm EXCLUDE_FROM_ALL)
endif()
if(WIN32 AND PGMEMBED_GROFF AND PROJECT_IS_TOP_LEVEL)
    # The Windows ZIP: beside bin/, the licence, the README and the man page as text.
    add_custom_command(OUTPUT ${documents}/pgmembed.txt
        COMMAND ${CMAKE_COMMAND} -DFORM=windows -DPAGE=${PGMEMBED_MANPAGE} -DOUT=${documents}
            -DGROFF=${PGMEMBED_GROFF} -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/documents.cmake
        DEPENDS ${PGMEMBED_MANPAGE} packaging/documents.cmake
        COMMENT "Making the man page as text for the Windows ZIP")
    add_custom_target(pgmembed_windows_documents ALL DEPENDS ${documents}/pgmembed.txt)
    install(FILES LICENSE README.md ${documents}/pgmembed.txt DESTINATION .
        COMPONENT windows EXCLUDE_FROM_ALL)
    set(PGMEMBED_WINDOWS_DOCUMENTS ON)
elseif(WIN32 AND PROJECT_IS_TOP_LEVEL)
    message(STATUS "groff not found: the Windows ZIP would have no man page, so cpack -G ZIP "
        "is refused")
endif()
