# The Debian package: `cmake --workflow --preset package` builds the static
# release program with the install prefix /usr and packs what `cmake --install`
# puts there.

set(CPACK_PACKAGE_NAME tarvex)
set(CPACK_PACKAGE_VENDOR "the Tarvex developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The program looks for its catalogues under the prefix it was built for, so
# the package lays its files out under that same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarvex compares a reference file with a new file line by line, without
regard to where a line stands, and writes any number of result files in one
run: the new, deleted or same lines, or all of them with markers, in file,
alphabetic or line-number order, with or without line numbers. Global options
skip headers, cut out marked blocks, squeeze blanks and group lines into
records. Its messages are in English or German.")
if(TARVEX_STATIC)
  # A statically linked program needs nothing at run time.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debian's layout (the package's install prefix): lintian's overrides for the
# package, each with its reason.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarvex)
endif()

include(CPack)
