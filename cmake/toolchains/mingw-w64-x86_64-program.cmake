# Cross build of the whole program for 64-bit Windows with Debian's mingw-w64 (POSIX threads),
# against the libraries scripts/build-windows.sh cross-builds into its cache. Qt is shared, so
# the C++ runtime is too: libstdc++, libgcc and winpthread DLLs are laid beside the program
# (one runtime for the program and Qt's DLLs).
#
# The build script copies this file into the cache beside the libraries' prefix ("prefix/"),
# so the toolchain Qt records for its consumers stays valid whatever clone built it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZERIVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZERIVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZERIVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZERIVO_MINGW_PREFIX}-windres)

if(NOT ZERIVO_WIN_PREFIX)
  set(ZERIVO_WIN_PREFIX ${CMAKE_CURRENT_LIST_DIR}/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH ${ZERIVO_WIN_PREFIX} /usr/${ZERIVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Try-compiles see the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZERIVO_WIN_PREFIX)

find_program(ZERIVO_WINE NAMES wine)
if(ZERIVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZERIVO_WINE})
endif()
