#!/usr/bin/env bash
# Builds the benchmark (Release) and runs it on the real-volume test bed:
# prints a table of our times and peak RSS against floors measured in the
# same run. Needs root for the test bed (tmpfs, ntfs-3g). Extra arguments go
# to the benchmark (--runs N, --cases id,id). Exits 3 when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BENCH_BUILD_DIR:-$root/build-bench}
bed=$build/testbed

"$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$build" -DQUORVENT_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
# The program too, for bench/peers.sh and bench/latency.sh, the long-line
# bench and the key-latency probe.
cmake --build "$build" --target quorvent_bench quorvent quorvent_long_line quorvent_key_latency -j"$(nproc)"

# Whatever ends the run, the volumes come down.
trap 'bash "$root/tests/testbed/testbed.sh" down "$bed"' EXIT
trap 'exit 130' INT TERM HUP
bash "$root/tests/testbed/testbed.sh" up "$bed"
"$build/bench/quorvent_bench" --testbed "$bed" "$@"
