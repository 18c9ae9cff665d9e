#!/usr/bin/env bash
# Builds everything and runs every test, the real-volume test bed included
# (it needs root, /dev/fuse and loop devices; without them those tests are
# skipped with the reason, except under CI=true where they fail).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" test
# The run command may have configured the same folder without the tests;
# here they are always on, and a run in which no test executes is a failure.
cmake -S "$root" -B "$build" -DQUORVENT_BUILD_APP=ON -DQUORVENT_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 900 --no-tests=error
