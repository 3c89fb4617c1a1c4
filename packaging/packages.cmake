# The Linux packages (CPack's .deb and .rpm, built by packaging/release.sh): who makes them, the
# docs they carry, and the licence and changelogs in the forms Debian and RPM want. Included from
# the top-level CMakeLists.txt, which gives release_time(), the release's date from NEWS.md.

# A packager who ships the tool names themselves here.
set(PACKAGE_CONTACT "the merindoltavex authors <merindoltavex@velkor.example>"
    CACHE STRING "Maintainer named by the packages, as Name <address>")

# Every install carries the README, the example page's picture and source that it shows, NEWS.md
# and the licence.
set(installed_docs docs/example.png docs/example.cpp)
install(FILES ${installed_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
list(APPEND installed_docs NEWS.md)
# The installed README links only what every package installs beside it: a link to another file
# of the source (CONTRIBUTING.md; LICENSE, which the .deb carries as copyright) keeps its text.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
file(READ README.md readme)
string(REGEX MATCHALL "!?\\[[^]\n]*\\]\\([^)\n]*\\)" links "${readme}")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^!?\\[([^]]*)\\]\\(([^)#]*).*$" "\\2" target "${link}")
  string(REGEX REPLACE "^!?\\[([^]]*)\\].*$" "\\1" text "${link}")
  if(NOT target MATCHES "^([a-z]+:|$)" AND NOT target IN_LIST installed_docs)
    string(REPLACE "${link}" "${text}" readme "${readme}")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/doc/README.md "${readme}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The .deb has the licence in Debian's copyright file instead, and a Debian changelog; only a
# package build installs them.
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holders_line "${licence}")
set(LICENSE_HOLDERS "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
# A copyright file's licence text: each line indented by one space, a blank line written as " .".
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " LICENSE_TERMS " ${terms}")
configure_file(packaging/copyright.in debian/copyright @ONLY)

release_time(DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000")
configure_file(packaging/changelog.Debian.in debian/changelog.Debian @ONLY)
set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian)
execute_process(COMMAND gzip -9nc ${debian_changelog} OUTPUT_FILE ${debian_changelog}.gz
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed: ${gzip_status}")
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${debian_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)

# A stripped install also drops the compilers' notes from each program, as Debian strips its own
# packages. macOS executables have no such section, and Apple's strip no such option.
if(NOT APPLE)
  file(STRINGS packaging/installed-files.txt programs REGEX "^bin/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/installed-files.txt)
  foreach(program IN LISTS programs)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\"
                  RESULT_VARIABLE strip_status)
  if(NOT strip_status EQUAL 0)
    message(FATAL_ERROR \"strip of ${program} failed: \${strip_status}\")
  endif()
endif()")
  endforeach()
endif()

release_time(RPM_DATE "%a %b %d %Y")
configure_file(packaging/changelog.rpm.in rpm/changelog @ONLY)

set(CPACK_PACKAGE_VENDOR velkor)
set(CPACK_PACKAGE_CONTACT "${PACKAGE_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The plain install and the licence; packaging/cpack_generator.cmake swaps the licence for the
# Debian files when it makes the .deb.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};licence;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_generator.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP Development/Tools)
set(CPACK_RPM_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_RPM_PACKAGE_SUMMARY "${PROJECT_DESCRIPTION}")
file(READ packaging/description.txt CPACK_RPM_PACKAGE_DESCRIPTION)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm/changelog)
# The folders of the system stay the system's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The same source and SOURCE_DATE_EPOCH give the same .rpm: no build host or build time of its
# own, and no file newer than the release.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

include(CPack)
