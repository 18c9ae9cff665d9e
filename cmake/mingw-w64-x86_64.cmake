# Toolchain for cross-compiling to 64-bit Windows with Debian's MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVENT_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: the saving protocol checksums on a second thread,
# and Debian's win32-model GCC 12 has no std::thread or std::async.
set(CMAKE_C_COMPILER ${QUORVENT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVENT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVENT_MINGW_PREFIX}-windres)

# Look for libraries and headers only in the Windows sysroot, never in the
# build machine's /usr, while programs (code generators) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVENT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program built here should run without MinGW's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
