# Installs the build into a scratch PREFIX and checks that the binary and the man page land
# where a Unix user looks for them, that the man page names the version, and that the installed
# binary runs.
# Run with -DBUILD_DIR=... -DPREFIX=... [-DEMULATOR=...] -P; EMULATOR, a list, runs a cross-built
# binary.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/merindoltavex share/man/man1/merindoltavex.1 bin/merindoltavex-tree
             share/man/man1/merindoltavex-tree.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The man page's header names the project's version and the release's date, the one that NEWS.md's
# entry of that version gives: "## VERSION (YYYY-MM-DD)".
load_cache("${BUILD_DIR}" READ_WITH_PREFIX "" CMAKE_PROJECT_VERSION)
string(REPLACE "." "\\." version_pattern "${CMAKE_PROJECT_VERSION}")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../NEWS.md" news_entry
     REGEX "^## ${version_pattern} \\(" LIMIT_COUNT 1)
string(REGEX REPLACE "^## [^ ]+ \\((.*)\\)$" "\\1" date "${news_entry}")
file(STRINGS "${PREFIX}/share/man/man1/merindoltavex.1" header LIMIT_COUNT 1)
set(expected ".TH MERINDOLTAVEX 1 \"${date}\" \"merindoltavex ${CMAKE_PROJECT_VERSION}\""
             " \"User Commands\"")
string(CONCAT expected ${expected})
if(NOT header STREQUAL expected)
  message(FATAL_ERROR "installed man page's header: ${header}\nnot: ${expected}")
endif()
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
