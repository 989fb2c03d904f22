# 64-bit ARM (Debian's arm64): the 64-bit Raspberry Pi OS on a Raspberry Pi 3,
# 4 or 5, and other ARM boards. Debian's g++-aarch64-linux-gnu; qemu-aarch64.
set(QLT_CROSS aarch64-linux-gnu)
set(QLT_CROSS_PROCESSOR aarch64)
set(QLT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
