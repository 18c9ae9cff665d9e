#!/usr/bin/env bash
# Runs window scenarios under valgrind memcheck on the real-volume test bed:
# streams with names equal but for case opened, edited, saved and deleted;
# files and volumes that go away under an open document; hostile contents;
# the real message and input dialogs. Fails on any memory error and on any
# definitely lost block.
#
# Usage: valgrind.sh
# Environment: QUORVENT_BUILD_DIR (default build-valgrind in the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build-valgrind}
bed=$build/testbed-valgrind

"$root/scripts/install-deps.sh" test
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed (install-deps.sh ci brings it)" >&2; exit 1; }

# Optimised code with its debug information, as it ships.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tst_hostile tst_streams -j"$(nproc)"

trap 'bash "$root/tests/testbed/testbed.sh" down "$bed"' EXIT
bash "$root/tests/testbed/testbed.sh" up "$bed"

export QT_QPA_PLATFORM=offscreen QUORVENT_TESTBED=$bed LANG=C.UTF-8 LC_ALL=C.UTF-8
# QRegularExpression's PCRE2 JIT code makes memcheck report branches on
# uninitialised values that are not there.
export QT_ENABLE_REGEXP_JIT=0

# One suppression, explained in its file (the dynamic loader's own word-wide
# string reads); every other report is ours to fix or to explain here.
memcheck=(valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --num-callers=40
  --suppressions="$root/tests/valgrind.supp")

"${memcheck[@]}" "$build/tests/app/tst_hostile" namesEqualButForCase vanishingGround contents
"${memcheck[@]}" "$build/tests/app/tst_streams" realConfirmation realInputDialog deleteOnDisk
echo "valgrind.sh: no memory errors, nothing definitely lost"
