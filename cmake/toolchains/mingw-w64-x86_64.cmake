# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread variant, which
# std::thread needs), linked statically so the executables need no mingw DLLs beside them.
# Tests run under wine when it is installed (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZERIVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZERIVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZERIVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZERIVO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZERIVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZERIVO_WINE NAMES wine)
if(ZERIVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZERIVO_WINE})
endif()
