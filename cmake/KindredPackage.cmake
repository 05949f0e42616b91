# make deb: a Debian package of what `make install` installs, under /usr,
# stripped. Built from the release folder (-DBUILD_TESTING=OFF) by
# `cpack -G DEB`; the file is kindred_VERSION_ARCH.deb in that folder.
set(KINDRED_PACKAGE_CONTACT "kindred maintainers <kindred-php@users.noreply.github.com>"
  CACHE STRING "the Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kindred)
set(CPACK_PACKAGE_CONTACT "${KINDRED_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds similar PHP code and flags likely bugs among the copies")
set(CPACK_PACKAGE_DESCRIPTION
  "kindred scan parses PHP files into parse trees, finds the functions, methods,\n"
  "classes and statement runs that are copies of each other, and flags the clone\n"
  "classes whose copies disagree suspiciously (a condition one copy lacks). It\n"
  "writes HTML, JSON, SARIF and CPD XML reports for CI.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KINDRED_HOMEPAGE}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Depends: what the programs link, as dpkg-shlibdeps (dpkg-dev) reads it from
# the binaries; without it, the same list by hand (the C and C++ runtimes).
find_program(KINDRED_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KINDRED_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.4), libstdc++6 (>= 12)")
endif()
# Only `kindred scan --scheduler` runs Python, on Dask. A suggestion, not a
# recommendation: apt installs recommended packages by default, and Dask with
# its dependencies is far larger than kindred.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-distributed)

# Debian's packages ship their man pages compressed; `make install` keeps
# the page as it is.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

include(CPack)
