#!/usr/bin/env bash
# Builds everything and runs every test, the real-volume test bed included
# (it needs root, /dev/fuse and loop devices; without them those tests are
# skipped with the reason, except under CI=true where they fail).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 900
