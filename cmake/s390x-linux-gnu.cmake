# IBM Z (Debian's s390x), built here as the big-endian machine: the tests on
# it show that every file the programs write, a drop file read, a record
# file, a lock, is the same byte for byte on any byte order. Debian's
# g++-s390x-linux-gnu; qemu-s390x.
set(QLT_CROSS s390x-linux-gnu)
set(QLT_CROSS_PROCESSOR s390x)
set(QLT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
