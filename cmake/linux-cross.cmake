# Cross-compiling for Linux on another processor with Debian's cross
# compilers (g++-<triplet>), for the machines that hobby boards run on, such
# as the Raspberry Pi. Each machine's toolchain file names its GNU triplet
# (QLT_CROSS), its processor and its qemu-user emulator, then includes this.
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QLT_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${QLT_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${QLT_CROSS}-g++)

# Debian keeps the machine's C library and C++ runtime under /usr/<triplet>.
set(CMAKE_FIND_ROOT_PATH /usr/${QLT_CROSS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What is built for that machine runs here under qemu-user (Debian's
# qemu-user): the layer's tests, through ctest, and the programs, through
# their launchers (launch/ of the build). All of it is linked statically, so
# the emulator needs no root of the machine's libraries (-L), which would
# also stand in for this machine's own directories: "/" would list it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${QLT_CROSS_QEMU})
