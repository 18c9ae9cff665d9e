#!/usr/bin/env bash
# The Windows stages: the whole program, its installer and the backend's
# tests cross-built (scripts/cross-windows.sh, which needs the tool chain in
# its cache), the backend's tests under Wine on an NTFS image, and the
# program under Wine: installed, started, files edited and saved,
# uninstalled. Screenshots go to build-windows/wine. Usage: test-windows.sh
# (CI installs the packages itself, once, and runs the same three steps.)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" windows
# shellcheck source=scripts/windows-cache.sh
source "$root/scripts/windows-cache.sh"
if ! problem=$(QuorventWindowsCacheProblem); then
    echo "test-windows: $problem; scripts/build-windows-toolchain.sh builds it once per machine" >&2
    exit 2
fi
"$root/scripts/cross-windows.sh"
"$root/tests/windows/platform_test.sh" "$root/build-windows"
version=$(sed -n 's/^project(Quorvent VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
"$root/tests/windows/wine_test.sh" "$root/build-windows/quorvent-$version-setup.exe" "$root/build-windows/wine"
