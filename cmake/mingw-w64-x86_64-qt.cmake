# Toolchain for the whole program on 64-bit Windows: Qt, QScintilla and the
# window, built with Debian's MinGW-w64.
#
# The POSIX thread model, not Debian's default win32 one: GCC 12's win32
# model has no std::thread or std::mutex, which Qt 6 and the window use.
# The C++ runtime stays shared (libstdc++-6.dll, libgcc_s_seh-1.dll and
# libwinpthread-1.dll go beside the program), because Qt's DLLs and the
# program must share one runtime: one heap for what crosses between them,
# one unwinder for exceptions.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVENT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVENT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVENT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVENT_MINGW_PREFIX}-windres)

# Libraries and headers from the Windows sysroot and the prefixes given in
# CMAKE_PREFIX_PATH (the cross-built Qt), never from the build machine's
# /usr; programs (moc, rcc, uic) come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUORVENT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
