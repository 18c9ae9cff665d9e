#!/usr/bin/env bash
# The Windows backend's tests (windows_platform_tests.exe, cross-built by
# scripts/cross-windows.sh) under Wine, in a Japanese locale (code page 932),
# with a real NTFS volume: an image made by mkntfs, mounted by ntfs-3g with
# Windows stream names (streams_interface=windows) and mapped as drive N:,
# so "N:\file:name" paths reach the volume's own named streams. The tests
# leave a list of what the image must hold; once the volume is unmounted
# every entry is read back with ntfscat. Needs root and /dev/fuse for the
# volume; without them the NTFS tests are reported as not run.
#
# The big save killed part-way runs in steps: started, met by a second
# run as another window would meet it, killed with kill -9, recovered.
#
# Wine cannot list streams: BackupRead, FindFirstStreamW and
# NtQueryInformationFile's stream information are stubs in Debian's Wine
# 8.0, so here the listing is checked to fail as an error, and everything
# else about streams (read, write, create, delete, the journal, locks,
# sharing) runs on the real volume.
# Usage: platform_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
tests_exe="$build/tests/windows/windows_platform_tests.exe"
[[ -f $tests_exe ]] || { echo "windows-platform: $tests_exe is missing (scripts/cross-windows.sh --layers)"; exit 1; }

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver" localedef; do
  command -v "$tool" >/dev/null || { echo "windows-platform: $tool is missing (install-deps.sh windows)"; exit 1; }
done

here=$(dirname "$0")
source "$here/../support/xvfb.sh"
source "$here/wine_common.sh"
start_work "${TMPDIR:-/tmp}"
mnt="$work/ntfs"
image="$work/ntfs.img"
mounted=false
unmount() {
  $mounted || return 0
  # The prefix's processes go first: a handle they hold keeps the volume busy.
  "$wineserver" -k 2>/dev/null || true
  unmount_ntfs "$mnt" || { echo "windows-platform: the NTFS image could not be unmounted"; return 1; }
  mounted=false
}
cleanup() {
  [[ -n ${WINEPREFIX:-} ]] && "$wineserver" -k 2>/dev/null || true
  unmount || true
  stop_work
}
trap cleanup EXIT

# Code page 932, as on a Japanese Windows, in a prefix of its own.
japanese_prefix

ntfs=missing
if [[ $(id -u) -eq 0 && -c /dev/fuse ]] && all_found mkntfs ntfs-3g ntfscat; then
  ntfs_drive "$image" "$mnt" 400M
  mounted=true
  ntfs=ok
fi
mkdir -p "$work/expect"
ln -s "$work/expect" "$WINEPREFIX/dosdevices/x:"

cd "$(dirname "$tests_exe")"
export QUORVENT_TEST_EXPECT='X:\'
[[ $ntfs == ok ]] && export QUORVENT_TEST_NTFS='N:\'
status=0
"$wine" "$tests_exe" --gtest_color=no 2>&1 | tr -d '\r' | tee "$work/tests.log" || status=$?
"$wineserver" -w

# --- a big save killed part-way, with kill -9 of the Wine process ----------
# The save stalls a quarter into its overwrite and leaves X:\saving; a second
# run meets it as another window would; then the process is killed, and a
# third run, the next open, must roll it back.
kill_steps=0
kill_failed=0
Step() {  # the NtfsKill test named $1, its output added to the log
  kill_steps=$((kill_steps + 1))
  "$wine" "$tests_exe" --gtest_color=no --gtest_also_run_disabled_tests --gtest_filter="NtfsKill.DISABLED_$1" 2>&1 |
    tr -d '\r' | tee -a "$work/kill.log" || kill_failed=$((kill_failed + 1))
}
if [[ $ntfs == ok ]]; then
  "$wine" "$tests_exe" --gtest_color=no --gtest_also_run_disabled_tests \
    --gtest_filter=NtfsKill.DISABLED_ABigSaveThatIsKilled >"$work/killed.log" 2>&1 &
  saver=$!
  for _ in $(seq 600); do
    [[ -f $work/expect/saving ]] && break
    kill -0 "$saver" 2>/dev/null || break
    sleep 0.2
  done
  if [[ -f $work/expect/saving ]]; then
    Step ASecondWindowMeetsTheRunningSave
    kill -9 "$saver"
    wait "$saver" 2>/dev/null || true
    "$wineserver" -w
    echo "windows-platform: the save was killed with kill -9 (pid $saver) part-way through its overwrite"
    Step TheNextOpenRollsTheKilledSaveBack
  else
    echo "windows-platform: the big save never reached its overwrite:"
    tr -d '\r' <"$work/killed.log"
    kill -9 "$saver" 2>/dev/null || true
    kill_failed=$((kill_failed + 1))
  fi
  "$wineserver" -w
fi

# --- what the volume holds, read from the unmounted image -------------------
checked=0
failed_checks=0
if [[ $ntfs == ok ]]; then
  unmount
  if [[ -f $work/expect/list.txt ]]; then
    while IFS=$'\t' read -r path stream expected; do
      args=()
      [[ $stream != - ]] && args=(-a 0x80 -n "${stream#:}")
      checked=$((checked + 1))
      if [[ $expected == absent ]]; then
        if ntfscat "${args[@]}" "$image" "$path" >/dev/null 2>&1; then
          echo "ntfscat: $path$stream is still on the image"
          failed_checks=$((failed_checks + 1))
        fi
      elif ! ntfscat "${args[@]}" "$image" "$path" 2>"$work/ntfscat.err" | cmp -s - "$work/expect/$expected"; then
        echo "ntfscat: $path$stream does not hold what the test wrote ($(cat "$work/ntfscat.err"))"
        failed_checks=$((failed_checks + 1))
      fi
    done <"$work/expect/list.txt"
  fi
  echo "ntfscat: $checked streams read back from the unmounted image, $((checked - failed_checks)) as expected"
else
  echo "windows-platform: no NTFS volume (needs root, /dev/fuse, mkntfs, ntfs-3g, ntfscat): its tests were skipped"
fi

passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/tests.log")
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*, listed below:/\1/p' "$work/tests.log")
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$work/tests.log")
echo "windows-platform: ${passed:-0} passed, ${failed:-0} failed, ${skipped:-0} skipped under Wine;" \
  "kill and recovery $kill_steps steps, $kill_failed failed; $checked image checks, $failed_checks failed"
((status == 0 && failed_checks == 0 && kill_failed == 0)) || exit 1
[[ -z ${CI:-} || $ntfs == ok ]] || { echo "windows-platform: CI needs the NTFS volume"; exit 1; }
