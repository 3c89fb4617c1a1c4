# Read by CPack for each package it makes. The .deb carries the licence in Debian's copyright
# file, so it takes the Debian files in place of the plain licence.
if(CPACK_GENERATOR STREQUAL "DEB")
  string(REPLACE ";licence;" ";debian;" CPACK_INSTALL_CMAKE_PROJECTS
                 "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()
