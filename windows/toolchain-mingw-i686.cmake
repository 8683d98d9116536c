# Cross-compiles for 32-bit Windows with Debian's mingw-w64. The win32
# thread model links libstdc++ statically without a pthread DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QTRELL_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QTRELL_MINGW_PREFIX}-gcc-win32 ${QTRELL_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${QTRELL_MINGW_PREFIX}-g++-win32 ${QTRELL_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${QTRELL_MINGW_PREFIX}-windres)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR
    "qtrell: the mingw-w64 cross compiler was not found. Install it with: "
    "apt-get install g++-mingw-w64-i686\n"
    "(or run scripts/setup.sh, which installs everything qtrell needs)")
endif()

# Only the cross toolchain's own headers and libraries; the build machine's
# /usr/include must never leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${QTRELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
