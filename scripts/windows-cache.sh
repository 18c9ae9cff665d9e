# shellcheck shell=bash
# Where the Windows tool chain is kept: sourced by the scripts that build it,
# build against it and test the Windows program.
if [[ -z ${QUORVENT_WINDOWS_CACHE:-} ]]; then
    if [[ $(id -u) -eq 0 ]]; then
        QUORVENT_WINDOWS_CACHE=/var/cache/quorvent-windows
    else
        QUORVENT_WINDOWS_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/quorvent/windows
    fi
fi
# The cross-built Qt and QScintilla.
QUORVENT_WINDOWS_QT=$QUORVENT_WINDOWS_CACHE/qt
# Written last by a complete build: the versions, the time and the size.
QUORVENT_WINDOWS_STAMP=$QUORVENT_WINDOWS_CACHE/toolchain.built
