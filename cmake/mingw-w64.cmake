# Cross-compiling the programs for 64-bit Windows with Debian's mingw-w64 (the
# POSIX thread model, g++-mingw-w64-x86-64-posix): console executables linked
# statically, so that they need no DLL beyond the system's own.
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QLT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QLT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QLT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QLT_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QLT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests built for Windows (the layer's own) run under Wine; Debian's wine64
# package puts its loader here.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
