# Included by CMakeLists.txt where pgmembed is the top-level project: the packages that CPack
# makes.
# The Debian package: lintian reports no error and no warning for it, and tests/packages/deb_test.sh
# fails on either. It still reports one info tag, binary-has-unneeded-section .comment:
# CPack strips without options, which keeps the compiler's version string (about 40
# bytes) in the program; the program is stripped of everything else.
set(CPACK_PACKAGE_VENDOR "the pgmembed authors")
# Whoever builds a package to hand out sets this to their own name and address.
set(PGMEMBED_MAINTAINER "the pgmembed authors <authors@pgmembed.invalid>" CACHE STRING
    "The Debian package's maintainer and the RPM's packager, as: name <address>")
set(CPACK_PACKAGE_CONTACT "${PGMEMBED_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embed a binary or plain PGM image in C source")
set(CPACK_PACKAGE_DESCRIPTION "\
pgmembed reads one greyscale PGM image, binary (P5) or plain (P2), and writes
a C source file that embeds it: an unsigned char array with the raster and a
struct pgmdata with the width, the height and a pointer to that array. The
output compiles as C and as C++.

The package also holds a CMake package: find_package(pgmembed) gives the
imported program pgmembed::pgmembed and the function pgmembed_add_image,
which makes the C source from an image when a target is built.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The RPM: rpmlint, with Fedora's settings of packaging/rpmlint.toml, reports no error and no
# warning but no-url-tag, since pgmembed has no web site.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_SUMMARY "Embed a binary or plain PGM image in C source")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_PROVIDES "cmake(pgmembed) = ${PROJECT_VERSION}")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${PGMEMBED_MAINTAINER}")
# The filesystem package owns these. /usr/lib/cmake is owned here as well as by CMake's,
# which whoever only runs the program need not install.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses)
set(CPACK_RPM_USER_FILELIST
    "%license /usr/share/licenses/pgmembed/LICENSE"
    "%doc /usr/share/doc/pgmembed/README.md" "%doc /usr/share/doc/pgmembed/changelog")
# The source tarball: the tracked files, under pgmembed-<version>/.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME pgmembed-${PROJECT_VERSION})
pgmembed_source_ignores(CPACK_SOURCE_IGNORE_FILES)
# Each generator's components and prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-generators.cmake)
set(CPACK_PGMEMBED_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_PGMEMBED_STATIC_RUNTIME ${PGMEMBED_STATIC_RUNTIME})
set(CPACK_PGMEMBED_WINDOWS ${WIN32})
set(CPACK_PGMEMBED_WINDOWS_DOCUMENTS ${PGMEMBED_WINDOWS_DOCUMENTS})
include(CPack)
