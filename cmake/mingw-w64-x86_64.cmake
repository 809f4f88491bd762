# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the
# Windows programs (tests included) under Wine:
#   cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMIVEX_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${LUMIVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIVEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the wine64 loader in Wine's own folder, off the PATH.
find_program(LUMIVEX_WINE64 NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT LUMIVEX_WINE64)
  find_program(LUMIVEX_WINE64 NAMES wine64 wine)
endif()
if(LUMIVEX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMIVEX_WINE64})
endif()

# The Windows leg holds the DLL against a Linux build of the same sources,
# made with the system's own compiler.
find_program(LUMIVEX_NATIVE_CXX NAMES g++ c++ clang++ NO_CMAKE_FIND_ROOT_PATH)
