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

# The key of a tool chain: what it is built from and by. The recipe (this
# file, the script that builds it, QScintilla's CMake file, the MinGW
# tool-chain file) and the versions of Debian's packages it takes: Qt's and
# QScintilla's sources, the compiler, the host's Qt tools. Each key has a
# folder of its own in the cache, so a machine that built one keeps it while
# another is built beside it, and a change of any input builds afresh.
QuorventWindowsKey() {
    local root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    {
        cat "$root/scripts/windows-cache.sh" "$root/scripts/build-windows-toolchain.sh" \
            "$root/cmake/qscintilla-windows/CMakeLists.txt" "$root/cmake/mingw-w64-x86_64-qt.cmake"
        dpkg-query -W -f='${Package} ${Version}\n' qt6-base-dev libqscintilla2-qt6-dev \
            qt6-base-dev-tools g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null || true
    } | sha256sum | cut -c1-16
}
QUORVENT_WINDOWS_KEY=$(QuorventWindowsKey)
# The cross-built Qt and QScintilla of this key.
QUORVENT_WINDOWS_QT=$QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY/qt
# Written last by a complete build: the key, the versions, the times and the
# size.
QUORVENT_WINDOWS_STAMP=$QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY/toolchain.built

# Prints why there is no tool chain to use (none built for this key) and
# fails; succeeds silently when there is one.
QuorventWindowsCacheProblem() {
    if [[ ! -f $QUORVENT_WINDOWS_STAMP ]]; then
        echo "no Windows tool chain of key $QUORVENT_WINDOWS_KEY in $QUORVENT_WINDOWS_CACHE"
        return 1
    fi
}
