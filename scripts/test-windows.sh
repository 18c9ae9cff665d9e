#!/usr/bin/env bash
# Builds the Windows program and its installer (scripts/cross-windows.sh,
# which needs the tool chain in its cache) and runs the test under Wine:
# installed, started, a file edited and saved, uninstalled. Screenshots go
# to build-windows/wine. Usage: test-windows.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/windows-cache.sh
source "$root/scripts/windows-cache.sh"
if ! problem=$(QuorventWindowsCacheProblem); then
    echo "test-windows: $problem; scripts/build-windows-toolchain.sh builds it once per machine" >&2
    exit 2
fi
"$root/scripts/install-deps.sh" windows
"$root/scripts/cross-windows.sh"
version=$(sed -n 's/^project(Quorvent VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
"$root/tests/windows/wine_test.sh" "$root/build-windows/quorvent-$version-setup.exe" "$root/build-windows/wine"
