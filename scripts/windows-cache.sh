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

# The recipe the tool chain is built by: its script, QScintilla's CMake file
# and the MinGW tool-chain file. A cache built by another recipe is stale.
QuorventWindowsRecipe() {
    local root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    cat "$root/scripts/build-windows-toolchain.sh" "$root/cmake/qscintilla-windows/CMakeLists.txt" \
        "$root/cmake/mingw-w64-x86_64-qt.cmake" | sha256sum | cut -c1-16
}

# Prints why the cached tool chain cannot be used (missing, or built by
# another recipe) and fails; succeeds silently when it can.
QuorventWindowsCacheProblem() {
    if [[ ! -f $QUORVENT_WINDOWS_STAMP ]]; then
        echo "no Windows tool chain in $QUORVENT_WINDOWS_CACHE"
        return 1
    fi
    local built
    built=$(sed -n 's/^recipe //p' "$QUORVENT_WINDOWS_STAMP")
    if [[ $built != "$(QuorventWindowsRecipe)" ]]; then
        echo "the Windows tool chain in $QUORVENT_WINDOWS_CACHE was built by another recipe" \
            "(recipe ${built:-unknown}, now $(QuorventWindowsRecipe))"
        return 1
    fi
}
