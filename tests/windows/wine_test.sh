#!/usr/bin/env bash
# The Windows program under Wine on an Xvfb display, as a Japanese user gets
# it: the installer puts it under Program Files with its Start-menu entry, the
# installed program opens a file named in Japanese whose text is in the
# Japanese code page (932), shows its Japanese title and menus, a line is
# typed and saved, and the file's bytes on disk must be the old ones, exactly,
# with the typed line after them; then the uninstaller takes it all away.
# Leaves screenshots in OUT for people to look at.
#
# Then a file named "résumé.txt", which code page 932 cannot hold, is opened,
# edited and saved as itself beside "resume.txt"; the open says that Wine
# could not list its streams, Save As is refused for it, and the dialogs'
# captions and folders are shown. Last, on an NTFS image mounted by ntfs-3g
# with Windows stream names as drive N:, the main page is saved through the
# journal and a stream is added, saved and deleted, each step read back
# with ntfscat.
#
# What Wine cannot show, and where it is checked instead:
# - Listing named streams: BackupRead is a stub in Debian's Wine 8.0, so the
#   test adds the stream it deletes; the walk over BackupRead's format runs
#   on hand-made bytes (tests/core/backup_walk_test.cpp). On Wine's own
#   drives (a Unix file system) a stream "file:name" becomes a separate file
#   of that name; only the NTFS drive holds real streams.
# - Fonts: Wine's own stand in for Windows' fixed-pitch and caption fonts, so
#   the screenshots' page text and title-bar buttons look unlike Windows.
# - A full volume and a write-through rename under a save. Sharing
#   violations from another program and a save killed part-way run in
#   tests/windows/platform_test.sh on the NTFS image.
# Usage: wine_test.sh INSTALLER OUT_DIR
set -euo pipefail
installer=$(realpath "$1")
mkdir -p "$2"
# Full, since the test works from its own folders.
out=$(realpath "$2")

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver" Xvfb xdotool import localedef; do
  command -v "$tool" >/dev/null || { echo "wine: $tool is missing (install-deps.sh windows)"; exit 1; }
done

source "$(dirname "$0")/../support/xvfb.sh"
source "$(dirname "$0")/wine_common.sh"
start_work "${TMPDIR:-/tmp}"
ntfs_mounted=false
cleanup() {
  # This prefix's own wineserver, and with it every process of the prefix.
  [[ -n ${WINEPREFIX:-} ]] && "$wineserver" -k 2>/dev/null || true
  if $ntfs_mounted; then unmount_ntfs "$work/ntfs" || true; fi
  stop_work
}
trap cleanup EXIT
start_xvfb 1024x768x24 "$work/xvfb.log"
pids+=("$xvfb_pid")

# Code page 932, as on a Japanese Windows, in a prefix of its own.
japanese_prefix
# There is no window manager on the display: Wine draws the frame and the
# title bar itself, as Windows would, so the screenshots show the caption.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
acp=$("$wine" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
  awk '$1 == "ACP" { print $3 }')
[[ $acp == 932 ]] || { echo "wine: the system code page is '$acp', not 932"; exit 1; }

# --- installed by the installer ------------------------------------------
program_files="$WINEPREFIX/drive_c/Program Files/Quorvent"
"$wine" "$installer" /S >"$work/install.log" 2>&1
for f in quorvent.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll qscintilla2_qt6.dll libstdc++-6.dll \
  platforms/qwindows.dll translations/qtbase_ja.qm LICENSE.txt uninstall.exe; do
  [[ -f $program_files/$f ]] || { echo "wine: the installer left no $f"; find "$WINEPREFIX/drive_c" -iname '*quorvent*'; exit 1; }
done
shortcut=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -name 'Quorvent.lnk' | head -n 1)
[[ -n $shortcut ]] || { echo "wine: no Start-menu entry"; exit 1; }
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvent' /v UninstallString \
  >/dev/null 2>&1 || { echo "wine: the program is not listed for uninstalling"; exit 1; }

# --- opened, edited and saved ----------------------------------------------
# The text in code page 932 ("本文のテキスト。" and "二行目"), lines ending
# in CR LF, a lone CR and nothing: each must come back as it was.
mkdir -p "$work/files"
file="$work/files/報告書.txt"
printf '\x96\x7b\x95\xb6\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x42\r\n\x93\xf1\x8d\x73\x96\xda\rlast line' >"$file"
cp "$file" "$work/expected"
printf '!\r\nadded' >>"$work/expected"
identity_before=$(stat -c %i "$file")
# The folder as drive D:, so the caption is a short Windows path.
ln -s "$work/files" "$WINEPREFIX/dosdevices/d:"
windows_file='D:\報告書.txt'

cd "$program_files"
"$wine" "$program_files/quorvent.exe" "$windows_file" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --limit 1 --name 'Quorvent' 2>/dev/null | head -n 1 || true)
[[ -n $window ]] || { echo "wine: no window appeared"; cat "$work/program.log"; exit 1; }
# Wine cannot list streams: the open says so, and the test goes on.
DismissListingWarning() {  # $1: the screenshot to take of it, or empty
  local warning
  warning=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name '^警告$' 2>/dev/null | head -n 1 || true)
  [[ -n $warning ]] || {
    echo "wine: the open did not say that the listing failed"
    import -window root "$out/windows-wine-no-warning.png"
    exit 1
  }
  sleep 0.5
  [[ -n $1 ]] && import -window root "$1"
  xdotool windowfocus --sync "$warning"
  xdotool key Return
  sleep 0.5
}
DismissListingWarning ""
xdotool windowsize "$window" 720 420
xdotool windowfocus --sync "$window"
sleep 2
title=$(xdotool getwindowname "$window")
expected_title="$windows_file - Quorvent"
if [[ $title != "$expected_title" ]]; then
  echo "wine: window caption is '$title', expected '$expected_title'"
  exit 1
fi

eval "$(xdotool getwindowgeometry --shell "$window")"
crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
xdotool key Tab   # from the tab strip into the editor
sleep 0.5
xdotool key ctrl+End
sleep 0.3
xdotool type --delay 80 '!'
xdotool key Return
xdotool type --delay 80 'added'
sleep 0.5
import -window root -crop "$crop" "$out/windows-wine.png"
# ファイル, opened with its access key.
xdotool key alt+f
sleep 1
import -window root -crop "$crop" "$out/windows-wine-menu.png"
xdotool key Escape
sleep 0.5

xdotool key ctrl+s
# The save is done when the new bytes are on disk and its journal is gone
# (the commit).
journals="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Quorvent"
journal_left() { [[ -d $journals ]] && [[ -n $(find "$journals" -name '*.journal' -o -name '*.part') ]]; }
saved=false
for _ in $(seq 100); do
  if cmp -s "$file" "$work/expected" && ! journal_left; then saved=true; break; fi
  sleep 0.1
done
if ! $saved; then
  echo "wine: after Ctrl+S the file holds:"
  od -An -c "$file"
  echo "expected:"
  od -An -c "$work/expected"
  journal_left && { echo "and a journal stayed:"; ls -l "$journals"; }
  cat "$work/program.log"
  exit 1
fi
[[ $(stat -c %i "$file") == "$identity_before" ]] || { echo "wine: the save replaced the file instead of writing it in place"; exit 1; }

# ファイル > 終了 closes the window, with nothing left to ask.
xdotool key alt+f x
if ! wait_gone "$program_pid" 100; then
  echo "wine: the window did not close through ファイル > 終了"
  exit 1
fi
cmp "$file" "$work/expected"

# --- a name code page 932 cannot hold ----------------------------------------
# "résumé.txt" has no form in code page 932; its best fit is "resume.txt",
# which lies beside it and must stay as it is. The window opens, edits and
# saves the file named, says that Wine could not list its streams, and its
# Save As dialog starts in the file's folder with its caption.
printf 'caf\xc3\xa9 text' >"$work/files/résumé.txt"
printf 'the other file' >"$work/files/resume.txt"
cp "$work/files/resume.txt" "$work/resume.expected"
printf 'caf\xc3\xa9 text!' >"$work/resume-accent.expected"
"$wine" "$program_files/quorvent.exe" 'D:\résumé.txt' >"$work/program2.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --limit 1 --name 'sum' 2>/dev/null | head -n 1 || true)
[[ -n $window ]] || { echo "wine: no window for résumé.txt"; cat "$work/program2.log"; exit 1; }
DismissListingWarning "$out/windows-wine-listing-failed.png"
xdotool windowsize "$window" 720 420
xdotool windowfocus --sync "$window"
sleep 2
accented_title=$(xdotool getwindowname "$window")
[[ $accented_title == 'D:\résumé.txt - Quorvent' ]] || { echo "wine: window caption is '$accented_title'"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
xdotool key Tab
sleep 0.5
xdotool key ctrl+End
xdotool type --delay 80 '!'
sleep 0.3
import -window root -crop "$crop" "$out/windows-wine-listing.png"
xdotool key ctrl+s
saved=false
for _ in $(seq 100); do
  if cmp -s "$work/files/résumé.txt" "$work/resume-accent.expected" && ! journal_left; then saved=true; break; fi
  sleep 0.1
done
$saved || { echo "wine: résumé.txt was not saved as itself:"; od -An -c "$work/files/résumé.txt"; ls -l "$work/files"; exit 1; }
cmp "$work/files/resume.txt" "$work/resume.expected" || { echo "wine: resume.txt was touched"; exit 1; }
# The results of a search in every stream, the first hit selected.
xdotool key ctrl+shift+f
sleep 0.5
xdotool type --delay 80 'text'
xdotool key Return
sleep 1
import -window root -crop "$crop" "$out/windows-wine-results.png"
xdotool key Escape
sleep 0.3
# Save As: refused, since the listing failed.
xdotool key F12
refused=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name '^警告$' 2>/dev/null | head -n 1 || true)
[[ -n $refused ]] || { echo "wine: Save As was not refused after the failed listing"; exit 1; }
sleep 0.5
import -window root "$out/windows-wine-saveas-refused.png"
xdotool windowfocus --sync "$refused"
xdotool key Return
sleep 0.5
# The Open dialog starts in the open file's folder, with its caption.
xdotool windowfocus --sync "$window"
xdotool key ctrl+o
opening=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name '^開く$' 2>/dev/null | head -n 1 || true)
[[ -n $opening ]] || { echo "wine: no Open dialog with its caption"; exit 1; }
sleep 1
import -window root "$out/windows-wine-open-folder.png"
xdotool key Escape
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key alt+f x
wait_gone "$program_pid" 100 || { echo "wine: the résumé.txt window did not close"; exit 1; }
# A new document's Save As dialog: in the user's documents, with its caption.
"$wine" "$program_files/quorvent.exe" >"$work/program3.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --limit 1 --name 'Quorvent' 2>/dev/null | head -n 1 || true)
[[ -n $window ]] || { echo "wine: no window for a new document"; cat "$work/program3.log"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 1.5
xdotool key F12
dialog=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name '^名前をつけて保存$' 2>/dev/null | head -n 1 || true)
[[ -n $dialog ]] || { echo "wine: no Save As dialog with its caption"; exit 1; }
sleep 1
import -window root "$out/windows-wine-saveas.png"
xdotool key Escape
sleep 0.5
xdotool key alt+f x
wait_gone "$program_pid" 100 || { echo "wine: the new document's window did not close"; exit 1; }
echo "wine: résumé.txt opened, edited and saved as itself, resume.txt beside it untouched"

# --- on a real NTFS volume ----------------------------------------------------
# An NTFS image mounted by ntfs-3g with Windows stream names, as drive N:, so
# "N:\doc.txt:memo" is the volume's own stream. The main page is edited and
# saved through the journal; a stream is added through the Stream menu,
# typed into and saved, then deleted (Wine cannot list streams, so the test
# adds its own). Each step is read from the image with ntfscat (-f: the
# volume is mounted meanwhile), and the end once more after it is unmounted.
ntfs_steps=0
if [[ $(id -u) -eq 0 && -c /dev/fuse ]] && all_found mkntfs ntfs-3g ntfscat; then
  image="$work/ntfs.img"
  ntfs_drive "$image" "$work/ntfs" 64M
  ntfs_mounted=true
  printf 'ntfs main' >"$work/ntfs/doc.txt"
  OnImage() {  # $1 stream name or empty, $2 the bytes expected; $3 -f while mounted
    local args=()
    [[ -n $1 ]] && args=(-a 0x80 -n "$1")
    [[ $(ntfscat $3 "${args[@]}" "$image" /doc.txt 2>/dev/null) == "$2" ]]
  }
  Until() {  # waits up to 10 s for the command given
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
  }
  "$wine" "$program_files/quorvent.exe" 'N:\doc.txt' >"$work/program4.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  window=$(timeout 60 xdotool search --sync --onlyvisible --limit 1 --name 'doc.txt' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] || { echo "wine: no window for N:\doc.txt"; cat "$work/program4.log"; exit 1; }
  DismissListingWarning ""
  xdotool windowsize "$window" 720 420
  xdotool windowfocus --sync "$window"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
  xdotool key Tab
  sleep 0.5
  xdotool key ctrl+End
  xdotool type --delay 80 '!'
  xdotool key ctrl+s
  sync
  MainSaved() { [[ $(cat "$work/ntfs/doc.txt") == 'ntfs main!' ]] && ! journal_left; }
  Until MainSaved || { echo "wine: the main page was not saved on the NTFS drive"; exit 1; }
  Until OnImage "" 'ntfs main!' -f || { echo "ntfscat: the image does not hold the saved main page"; exit 1; }
  ntfs_steps=$((ntfs_steps + 1))

  # ストリーム > 追加: the name, then the new page typed into and saved.
  adding=
  for _ in 1 2 3; do
    sleep 1
    xdotool windowfocus --sync "$window"
    xdotool key alt+s a
    adding=$(timeout 10 xdotool search --sync --onlyvisible --limit 1 --name '追加 - ストリーム' 2>/dev/null | head -n 1 || true)
    [[ -n $adding ]] && break
    xdotool key Escape
  done
  [[ -n $adding ]] || { echo "wine: no dialog for the new stream's name"; exit 1; }
  xdotool windowfocus --sync "$adding"
  xdotool type --delay 80 'memo'
  xdotool key Return
  sleep 1
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  sleep 0.3
  xdotool type --delay 80 'memo text'
  sleep 0.3
  import -window root -crop "$crop" "$out/windows-wine-ntfs-stream.png"
  xdotool key ctrl+s
  Until bash -c "[[ \$(cat '$work/ntfs/doc.txt:memo' 2>/dev/null) == 'memo text' ]]" ||
    { echo "wine: the new stream was not saved"; ls -la "$work/ntfs"; cat "$work/program4.log"; exit 1; }
  sync
  Until OnImage memo 'memo text' -f || { echo "ntfscat: the image does not hold the new stream"; exit 1; }
  OnImage "" 'ntfs main!' -f || { echo "ntfscat: the main stream changed with the new one"; exit 1; }
  ntfs_steps=$((ntfs_steps + 1))

  # ストリーム > 削除, confirmed. The window takes no command until the
  # save's end is handled, a moment after the bytes are on disk: asked again
  # when no question came.
  asking=
  for _ in 1 2 3; do
    sleep 1
    xdotool windowfocus --sync "$window"
    xdotool key alt+s d
    asking=$(timeout 10 xdotool search --sync --onlyvisible --limit 1 --name '^確認$' 2>/dev/null | head -n 1 || true)
    [[ -n $asking ]] && break
    xdotool key Escape
  done
  [[ -n $asking ]] || { echo "wine: the deletion was not asked"; exit 1; }
  xdotool windowfocus --sync "$asking"
  xdotool key y
  Until bash -c "[[ ! -e '$work/ntfs/doc.txt:memo' ]]" || { echo "wine: the stream was not deleted"; exit 1; }
  sync
  Until bash -c "! ntfscat -f -a 0x80 -n memo '$image' /doc.txt >/dev/null 2>&1" ||
    { echo "ntfscat: the deleted stream is still on the image"; exit 1; }
  ntfs_steps=$((ntfs_steps + 1))
  xdotool windowfocus --sync "$window"
  xdotool key alt+f x
  wait_gone "$program_pid" 100 || { echo "wine: the N:\doc.txt window did not close"; exit 1; }
  "$wineserver" -w
  unmount_ntfs "$work/ntfs" || { echo "wine: the NTFS image could not be unmounted"; exit 1; }
  ntfs_mounted=false
  OnImage "" 'ntfs main!' "" || { echo "ntfscat: after unmounting, the main stream is not the saved one"; exit 1; }
  ! ntfscat -a 0x80 -n memo "$image" /doc.txt >/dev/null 2>&1 || { echo "ntfscat: the deleted stream came back"; exit 1; }
  echo "wine: on the NTFS drive: the main page saved through the journal, a stream added, saved and deleted;" \
    "$ntfs_steps steps read back with ntfscat, and the end on the unmounted image"
else
  echo "wine: no NTFS volume (needs root, /dev/fuse, mkntfs, ntfs-3g, ntfscat): its steps were skipped"
fi

# --- uninstalled -------------------------------------------------------------
cd "$work"
"$wine" "$program_files/uninstall.exe" /S >"$work/uninstall.log" 2>&1
# The uninstaller copies itself aside and returns at once; wait for it.
"$wineserver" -w
[[ ! -e $program_files/quorvent.exe ]] || { echo "wine: the uninstaller left quorvent.exe"; exit 1; }
[[ ! -e $shortcut ]] || { echo "wine: the uninstaller left the Start-menu entry"; exit 1; }

echo "wine: installed, caption '$title', text in code page 932 edited and saved byte for byte in place, uninstalled;" \
  "screenshots in $out"
echo "wine: not reached under Wine: listing named streams (BackupRead is a stub); the Windows backend's own" \
  "tests on the NTFS image are tests/windows/platform_test.sh"
echo "1 passed, 0 failed"
