# 64-bit Windows, cross-built with Debian's g++-mingw-w64-x86-64-posix; the tests run under Wine
# where it is installed:
#   cmake --workflow --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# Wine as cmake/wine.sh finds and sets it up, in a prefix of the build's own that the tests'
# session makes: WINE, WINESERVER, and WINE_ENV, the environment of a run.
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh print OUTPUT_VARIABLE wine_found
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(wine_found)
  string(REPLACE "\n" ";" wine_found "${wine_found}")
  list(POP_FRONT wine_found WINE WINESERVER)
  set(WINE_ENV env WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${wine_found})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_ENV} ${WINE})
endif()
