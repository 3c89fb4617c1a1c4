# Installs the build into a scratch PREFIX and checks that the programs, their man pages and the
# docs land where a Unix user looks for them, that the man pages name the version, and that the
# installed programs run.
# Run with -DBUILD_DIR=... -DPREFIX=... [-DEMULATOR=...] -P; EMULATOR, a list, runs a cross-built
# binary.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
# Exactly the files that packaging/installed-files.txt lists.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../packaging/installed-files.txt" expected_files
     REGEX "^[^#]")
file(GLOB_RECURSE installed_files RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT expected_files)
list(SORT installed_files)
if(NOT installed_files STREQUAL expected_files)
  string(REPLACE ";" "\n  " installed_files "${installed_files}")
  message(FATAL_ERROR "installed:\n  ${installed_files}\nnot packaging/installed-files.txt")
endif()
# Each man page's header names its program, the project's version and the release's date, the one
# that NEWS.md's entry of that version gives: "## VERSION (YYYY-MM-DD)".
load_cache("${BUILD_DIR}" READ_WITH_PREFIX "" CMAKE_PROJECT_VERSION)
string(REPLACE "." "\\." version_pattern "${CMAKE_PROJECT_VERSION}")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../NEWS.md" news_entry
     REGEX "^## ${version_pattern} \\(" LIMIT_COUNT 1)
string(REGEX REPLACE "^## [^ ]+ \\((.*)\\)$" "\\1" date "${news_entry}")
foreach(page IN LISTS expected_files)
  if(NOT page MATCHES "^share/man/man1/(.*)\\.1$")
    continue()
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" title)
  file(STRINGS "${PREFIX}/${page}" header LIMIT_COUNT 1)
  set(expected ".TH ${title} 1 \"${date}\" \"merindoltavex ${CMAKE_PROJECT_VERSION}\""
               " \"User Commands\"")
  string(CONCAT expected ${expected})
  if(NOT header STREQUAL expected)
    message(FATAL_ERROR "installed ${page}'s header: ${header}\nnot: ${expected}")
  endif()
endforeach()
# With nothing typed the installed tool asks for a name, then refuses the empty one: the
# console's texts as tests/console_texts.h writes them once, each a line.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/console_texts.h" texts
     REGEX "^#define CONSOLE_(PROMPT|OPENING|FAILED) \".*\"$")
foreach(text IN LISTS texts)
  string(REGEX REPLACE "^#define ([A-Z_]+) .*$" "\\1" name "${text}")
  string(REGEX REPLACE "^#define [A-Z_]+ \"(.*)\"$" "\\1" ${name} "${text}")
endforeach()
execute_process(COMMAND ${EMULATOR} "${PREFIX}/bin/merindoltavex" INPUT_FILE /dev/null
                WORKING_DIRECTORY "${PREFIX}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT out STREQUAL "${CONSOLE_PROMPT}\n${CONSOLE_OPENING}${CONSOLE_FAILED}\n" OR
   NOT status EQUAL 255)
  message(FATAL_ERROR "installed binary: status ${status}, output:\n${out}")
endif()
# The installed companion makes the pages of the installed docs' example and their index.
execute_process(COMMAND ${EMULATOR} "${PREFIX}/bin/merindoltavex-tree"
                        "${PREFIX}/share/doc/merindoltavex/docs" "${PREFIX}/pages"
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/pages/example.cpp.htm" OR
   NOT EXISTS "${PREFIX}/pages/index.html")
  message(FATAL_ERROR "installed merindoltavex-tree: status ${status}, output:\n${out}")
endif()
