# 64-bit Windows, cross-built with Debian's g++-mingw-w64-x86-64-posix; the tests run under Wine
# where it is installed (Debian keeps wine64 out of PATH):
#   cmake --workflow --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# Wine runs in a prefix of the build's own that the first run makes: quiet and unattended, with
# no debug channels on standard error and neither Mono nor Gecko to install.
find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE)
  set(WINE_ENV env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
               WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_ENV} ${WINE})
endif()
