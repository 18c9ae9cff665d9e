#!/usr/bin/env bash
# Cross-builds the layers below the window (core, platform) for Windows with
# MinGW-w64 and fails on any warning or error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-win"
compiler=x86_64-w64-mingw32-g++-posix

if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "cross-windows: $compiler not found (Debian package g++-mingw-w64-x86-64)" >&2
    exit 2
fi

generator=()
if command -v ninja >/dev/null 2>&1 && [[ ! -f "$build/CMakeCache.txt" ]]; then
    generator=(-G Ninja)
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Warnings are errors in our targets already; the log check also catches
# warnings from CMake itself, the archiver or anything outside our flags.
set +e
{
    cmake -S "$root" -B "$build" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DQUORVENT_BUILD_APP=OFF \
        -DQUORVENT_BUILD_TESTS=OFF \
        -DQUORVENT_BUILD_BENCH=OFF \
        && cmake --build "$build" --target quorvent_core quorvent_platform --parallel
} 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
if (( status != 0 )); then
    echo "cross-windows: build failed (exit $status)" >&2
    exit "$status"
fi

if grep -n -i -E '(^|[^a-z_-])warning([: ]|$)' "$log" >&2; then
    echo "cross-windows: warnings in the Windows build (above)" >&2
    exit 1
fi
echo "cross-windows: ok ($build)"
