# 32-bit ARM Linux, ARMv7 with hardware floating point (armhf), with Debian's
# g++-arm-linux-gnueabihf and qemu-user:
#   cmake -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
