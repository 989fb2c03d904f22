# 32-bit ARM with hardware floating point (Debian's armhf): the 32-bit
# Raspberry Pi OS, on every Raspberry Pi from the 2 on. Debian's
# g++-arm-linux-gnueabihf; qemu-arm. Code for ARMv7, so no Pi 1 or Zero. A
# 32-bit machine: 32-bit pointers and long; the build asks the C library for
# 64-bit file offsets and times (CMakeLists.txt).
set(QLT_CROSS arm-linux-gnueabihf)
set(QLT_CROSS_PROCESSOR arm)
set(QLT_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
