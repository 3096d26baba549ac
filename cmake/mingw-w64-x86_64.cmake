# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 g++ (posix thread model).
#
# Programs are linked statically, so that a .exe runs with no DLL beside it; DLLs carry their own
# static C++ runtime. MinGW's own printf family is selected so that %zu and %lld mean what the
# C standard says, as the format checks assume.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(zel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${zel_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${zel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A package that CMAKE_PREFIX_PATH names (an unpacked zel ZIP) is a Windows package too: each such
# prefix is a root of its own, so that it is searched where it stands, not under the one above.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
