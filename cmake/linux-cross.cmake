# What the cross toolchain files for Linux share: given CROSS_TRIPLET (Debian's name for the
# target, as in its g++-TRIPLET package), CMAKE_SYSTEM_PROCESSOR and CROSS_QEMU (the qemu-user
# program for the CPU), builds with TRIPLET-g++ against the target's libraries in /usr/TRIPLET
# and runs the built programs (the tests) under qemu-user where it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(CROSS_QEMU_PROGRAM ${CROSS_QEMU})
if(CROSS_QEMU_PROGRAM)
  # -L: where a program linked to shared libraries finds the target's loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_PROGRAM} -L /usr/${CROSS_TRIPLET})
endif()
