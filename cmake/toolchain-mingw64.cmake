# Cross build for 64-bit Windows with MinGW-w64 (the POSIX thread model, which
# the C++ standard library's threads need). The programs are linked statically
# against libgcc, libstdc++ and winpthread, so they start under Wine or on
# Windows without any of the toolchain's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(shr_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${shr_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${shr_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${shr_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${shr_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the Windows programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
