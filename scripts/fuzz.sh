#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a scratch
# copy of its starting corpus; fails on any crash, leak or sanitizer report.
#
# Usage: fuzz.sh ci|long [target...]
#   ci    FUZZ_SECONDS per target (default 60)
#   long  FUZZ_SECONDS per target (default 600)
# Environment: QUORVENT_BUILD_DIR (default build-fuzz in the tree),
# FUZZ_PARALLEL (targets run at once, default 1), FUZZ_KEEP=1 keeps the
# scratch folders of passing targets too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build-fuzz}

usage() { sed -n '6,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
mode=${1:-}
case $mode in
  ci) seconds=${FUZZ_SECONDS:-60} ;;
  long) seconds=${FUZZ_SECONDS:-600} ;;
  *) usage ;;
esac
shift
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: FUZZ_SECONDS must be a positive number, not '$seconds'" >&2; exit 2; }
parallel=${FUZZ_PARALLEL:-1}
[[ $parallel =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: FUZZ_PARALLEL must be a positive number, not '$parallel'" >&2; exit 2; }

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
fi
for t in "${targets[@]}"; do
  [[ -f $root/fuzz/$t.cpp ]] || { echo "fuzz.sh: no fuzz target named $t" >&2; exit 2; }
done

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (packages clang, libclang-rt-14-dev)" >&2; exit 1; }

echo "fuzz.sh: building ${targets[*]} in $build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORVENT_FUZZ=ON -DQUORVENT_BUILD_APP=OFF \
  -DQUORVENT_BUILD_TESTS=OFF -DQUORVENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/quorvent-fuzz.XXXXXX")

# Sanitizer reports must end the run: UB aborts (it is built not to
# recover), leaks are checked after every input that allocated.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Runs one target in its own scratch folder; findings go to artifacts/
# there, new inputs to the scratch corpus, never into the tree.
run_target() {
  local t=$1 dir=$scratch_root/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [[ -d $root/fuzz/corpus/$t ]]; then
    cp -R "$root/fuzz/corpus/$t/." "$dir/corpus/"
  fi
  local rc=0
  ( cd "$dir" && timeout -k 30 $((seconds + 300)) "$build/fuzz/$t" -max_total_time="$seconds" \
      -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" >"$dir/log" 2>&1 ) || rc=$?
  echo "$rc" >"$dir/rc"
}

running=0
for t in "${targets[@]}"; do
  if (( running >= parallel )); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz.sh: running $t for ${seconds}s"
  run_target "$t" &
  running=$((running + 1))
done
wait || true

failed=()
echo
printf '%-20s %12s %8s %8s %8s  %s\n' target runs cov ft exec/s result
for t in "${targets[@]}"; do
  dir=$scratch_root/$t
  rc=$(cat "$dir/rc" 2>/dev/null || echo missing)
  # The last status line libFuzzer printed ("#N DONE cov: C ft: F ...").
  stats=$(grep -E '^#[0-9]+' "$dir/log" | grep 'cov:' | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  [[ -n $runs ]] || runs=$(sed -E -n 's/^#([0-9]+).*/\1/p' <<<"$stats")
  cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$stats")
  ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$stats")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1)
  result=ok
  if [[ $rc != 0 ]]; then
    result="exit status $rc"
  elif grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|FUZZ_CHECK failed|^SUMMARY: ' "$dir/log"; then
    result="sanitizer report"
  elif [[ -n $(ls -A "$dir/artifacts") ]]; then
    result="findings saved"
  fi
  printf '%-20s %12s %8s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${rate:-?}" "$result"
  if [[ $result != ok ]]; then
    failed+=("$t")
  elif [[ ${FUZZ_KEEP:-0} != 1 ]]; then
    rm -rf "$dir"
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo
  for t in "${failed[@]}"; do
    dir=$scratch_root/$t
    echo "=== $t: log $dir/log"
    grep -E -A25 'ERROR: |runtime error:|FUZZ_CHECK failed' "$dir/log" | head -n 60 || tail -n 30 "$dir/log"
    for finding in "$dir"/artifacts/*; do
      [[ -e $finding ]] && echo "finding: $finding (replay: $build/fuzz/$t $finding)"
    done
  done
  echo "fuzz.sh: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
[[ ${FUZZ_KEEP:-0} == 1 ]] || rmdir "$scratch_root" 2>/dev/null || true
echo "fuzz.sh: all ${#targets[@]} targets passed (${seconds}s each)"
