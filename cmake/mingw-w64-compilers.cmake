# SPDX-License-Identifier: Apache-2.0
# Debian's MinGW-w64 for 64-bit Windows, with libraries, headers and packages
# from the Windows sysroot only, never from the host; programs (code
# generators) are the host's. Qt for Windows is built with this alone
# (windows/qt/build-qt.sh); the project's build uses mingw-w64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
# The posix threading variant: GCC 12's win32 variant has no std::mutex and
# no std::thread, which the service procedures and the tests need.
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
