# 32-bit x86 Linux (i686), with Debian's g++-i686-linux-gnu:
#   cmake -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# An x86-64 Linux kernel runs its programs itself, so this is not a cross build to CMake: every
# test runs as in a native build.
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
