# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain.
# The posix thread model is the one whose libstdc++ has std::thread and std::mutex.
# Third-party libraries built for Windows (see scripts/package-windows) are found under
# QTX_WIN_PREFIX; the programs and tests run under Wine through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QTX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QTX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QTX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QTX_MINGW_TRIPLE}-windres)

set(QTX_WIN_PREFIX "$ENV{QTX_WIN_PREFIX}" CACHE PATH "Third-party libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${QTX_MINGW_TRIPLE} ${QTX_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs to ship: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")

find_program(QTX_WINE wine)
if(QTX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QTX_WINE})
endif()
