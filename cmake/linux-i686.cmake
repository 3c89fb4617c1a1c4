# 32-bit x86 Linux (i686), with Debian's g++-i686-linux-gnu (and qemu-user where this machine's
# kernel runs no 32-bit x86 program):
#   cmake -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# A small static i686 program is run once: where it runs, this is not a cross build to CMake and
# every test runs natively; where it does not, or with -DI686_UNDER_QEMU=ON, it is a cross build
# whose tests run under qemu-i386, as the ARM builds' do.
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(I686_UNDER_QEMU OFF CACHE BOOL "Run the i686 tests under qemu-i386 even where they can run natively")
# The projects that CMake makes to try the compiler read this file too, with the answer given.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES I686_UNDER_QEMU I686_RUNS_HERE)
if(NOT DEFINED I686_RUNS_HERE)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/i686-probe)
  file(WRITE ${probe}.cpp "int main() { return 7; }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -static -o ${probe} ${probe}.cpp
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  set(ran "not built")
  if(built EQUAL 0)
    execute_process(COMMAND ${probe} RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(ran EQUAL 7)
    set(I686_RUNS_HERE ON CACHE INTERNAL "This machine's kernel runs 32-bit x86 programs")
  else()
    set(I686_RUNS_HERE OFF CACHE INTERNAL "This machine's kernel runs 32-bit x86 programs")
  endif()
  if(I686_RUNS_HERE AND NOT I686_UNDER_QEMU)
    message(STATUS "i686: this machine runs 32-bit x86 programs: the tests run natively")
  elseif(I686_RUNS_HERE)
    message(STATUS "i686: the tests run under qemu-i386, as I686_UNDER_QEMU asks")
  else()
    message(STATUS "i686: this machine runs no 32-bit x86 program: the tests run under qemu-i386")
  endif()
endif()
set(CROSS_QEMU qemu-i386)
if(I686_UNDER_QEMU OR NOT I686_RUNS_HERE)
  set(CROSS_TRIPLET i686-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR i686)
  include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
endif()
