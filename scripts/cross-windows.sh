#!/usr/bin/env bash
# Cross-builds Quorvent for 64-bit Windows with MinGW-w64 and fails on any
# warning or error.
#
# With the Windows tool chain in its cache (scripts/build-windows-toolchain.sh,
# once per machine) it builds the whole program with its window and the
# backend's Windows tests into build-windows, lays out build-windows/dist
# (quorvent.exe, the DLLs, Qt's platform plugin and Japanese catalogue, the
# licence) and, where makensis is installed, the installer
# build-windows/quorvent-<version>-setup.exe. Without the cache, or with
# --layers, it builds the layers below the window (core, platform) and their
# Windows tests into build-win and says the window was not built. Either
# build's tests run with tests/windows/platform_test.sh BUILD_DIR.
# Usage: cross-windows.sh [--layers]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/windows-cache.sh
source "$root/scripts/windows-cache.sh"

layers_only=false
case ${1:-} in
    --layers) layers_only=true ;;
    "") ;;
    *) echo "usage: $0 [--layers]" >&2; exit 2 ;;
esac
if ! $layers_only && ! problem=$(QuorventWindowsCacheProblem); then
    echo "cross-windows: $problem (scripts/build-windows-toolchain.sh builds it once):" \
        "building the layers below the window only"
    layers_only=true
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Runs the build steps given as one shell string with their output in the log.
# Warnings are errors in our targets already; the log check also catches
# warnings from CMake itself, the resource compiler, the archiver or anything
# outside our flags. Qt's and QScintilla's headers are system headers here.
Build() {
    set +e
    bash -c "$1" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    set -e
    if ((status != 0)); then
        echo "cross-windows: build failed (exit $status)" >&2
        exit "$status"
    fi
    if grep -n -i -E '(^|[^a-z_-])warning([: ]|$)' "$log" >&2; then
        echo "cross-windows: warnings in the Windows build (above)" >&2
        exit 1
    fi
}

if $layers_only; then
    build="$root/build-win"
    [[ -f $build/CMakeCache.txt ]] && generator=()
    Build "$(printf '%q ' cmake -S "$root" -B "$build" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DQUORVENT_BUILD_APP=OFF -DQUORVENT_BUILD_TESTS=ON -DQUORVENT_BUILD_BENCH=OFF) \
        && $(printf '%q ' cmake --build "$build" --parallel "${QUORVENT_JOBS:-$(nproc)}")"
    echo "cross-windows: ok, the layers below the window and their Windows tests ($build)"
    exit 0
fi

build="$root/build-windows"
dist="$build/dist"
# A build made against another tool chain starts again: CMake's cache holds
# the old Qt's features.
if ! cmp -s "$QUORVENT_WINDOWS_STAMP" "$build/toolchain.built"; then
    rm -rf "$build"
    mkdir -p "$build"
    cp "$QUORVENT_WINDOWS_STAMP" "$build/toolchain.built"
fi
[[ -f $build/CMakeCache.txt ]] && generator=()
version=$(sed -n 's/^project(Quorvent VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
started=$(date +%s)
Build "$(printf '%q ' cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$QUORVENT_WINDOWS_QT" \
    -DCMAKE_FIND_ROOT_PATH="$QUORVENT_WINDOWS_QT" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQUORVENT_WINDOWS_QT="$QUORVENT_WINDOWS_QT" \
    -DQUORVENT_BUILD_APP=ON -DQUORVENT_BUILD_TESTS=ON -DQUORVENT_BUILD_BENCH=OFF) \
    && $(printf '%q ' cmake --build "$build" --parallel "${QUORVENT_JOBS:-$(nproc)}") \
    && rm -rf $(printf '%q' "$dist") \
    && $(printf '%q ' cmake --install "$build" --prefix "$dist")"
# Debian's MinGW runtime DLLs and the Qt build carry their symbol tables
# (libstdc++-6.dll is 23 MB with them, 2 without); Windows never reads them.
find "$dist" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

installer=
if command -v makensis >/dev/null 2>&1; then
    installer="$build/quorvent-$version-setup.exe"
    Build "$(printf '%q ' makensis -V2 -WX -DVERSION="$version" -DDIST="$dist" \
        -DOUTFILE="$installer" "$root/desktop/windows/quorvent.nsi")"
else
    echo "cross-windows: makensis not found (Debian package nsis): no installer made"
fi
finished=$(date +%s)
echo "cross-windows: ok, the whole program in $dist ($(du -sh "$dist" | cut -f1)," \
    "$((finished - started)) s) and the backend's Windows tests ($build/tests/windows)"
[[ -n $installer ]] && echo "cross-windows: installer $installer ($(du -h "$installer" | cut -f1))"
exit 0
