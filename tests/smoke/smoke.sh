#!/usr/bin/env bash
# Runs the built program in a real X server with a Japanese font and in the
# POSIX locale (no LANG, no LC_ variable), opens a file with a Japanese name
# and three named streams, checks the window's caption and the text of its
# pages (through the clipboard); then a file holding odd bytes and a stream
# of data, whose bytes the hex view must list exactly. Leaves screenshots in
# OUT for people to look at.
# Usage: smoke.sh PROGRAM OUT_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
rm -f "$out"/*.png

for tool in Xvfb xdotool xclip import fc-list setfattr; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing"; exit 1; }
done
fc-list :lang=ja | grep -q . || { echo "smoke: no Japanese font installed"; exit 1; }

source "$(dirname "$0")/../support/xvfb.sh"
start_work "$out"

start_xvfb 800x600x24 "$work/xvfb.log"
pids+=("$xvfb_pid")

file="$work/報告書.txt"
printf '本文のテキスト。\r\nThe main stream of the file.\r\n' >"$file"
setfattr -n user.summary -v "要約: three named streams, one tab each" "$file"
setfattr -n user.Author -v "Quorvent" "$file"
setfattr -n user.notes -v "ノート & notes" "$file"

unset QT_QPA_PLATFORM LANG LANGUAGE
for variable in $(compgen -e); do
  [[ $variable == LC_* ]] && unset "$variable"
done
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
"$program" "$file" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

window=$(focus_window "$work/program.log") || { echo "smoke: no window appeared"; exit 1; }
title=$(xdotool getwindowname "$window")
expected="$file - Quorvent"
if [[ $title != "$expected" ]]; then
  echo "smoke: window caption is '$title', expected '$expected'"
  exit 1
fi
# The page's whole text, as the editor holds it, by select all and copy.
page_text() {
  xdotool key ctrl+a ctrl+c
  sleep 0.5
  xclip -selection clipboard -o 2>/dev/null | od -An -c | tr -s ' \n' ' '
}
expect_page() {
  local got want
  got=$(page_text)
  want=$(printf '%s' "$1" | od -An -c | tr -s ' \n' ' ')
  if [[ $got != "$want" ]]; then
    echo "smoke: page $2 holds [$got], expected [$want]"
    exit 1
  fi
}
xdotool key Tab   # from the tab strip, which has the focus at start, into the editor
sleep 0.3
expect_page $'本文のテキスト。\r\nThe main stream of the file.\r\n' "main"   # the page holds the stream's own bytes
xdotool key ctrl+F6   # the next page: Author, sorted first
sleep 0.3
expect_page "Quorvent" ":Author"
xdotool key ctrl+F6
sleep 0.3
expect_page "ノート & notes" ":notes"
xdotool key ctrl+shift+F6 ctrl+shift+F6 ctrl+Home
sleep 0.3

eval "$(xdotool getwindowgeometry --shell "$window")"
crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
import -window root -crop "$crop" "$out/screenshot.png"

# The Stream menu, opened with its access key.
xdotool key --window "$window" alt+s
sleep 1
import -window root -crop "$crop" "$out/stream-menu.png"
xdotool key Escape
sleep 0.3

# A second file: text with bytes that are no clean text, and a stream of
# data. The window closes through ファイル > 終了 first, so the next one
# is alone on the screen.
xdotool key alt+f x
if ! wait_gone "$program_pid" 50; then
  echo "smoke: the window did not close through ファイル > 終了"
  exit 1
fi
odd="$work/odd-bytes.txt"
printf '報告書の本文です。\r\nゼロバイト [\0] と UTF-8 でないバイト [\xff\xfe] はそのまま残ります。\r\nこの行は CR だけで終わり\rこの行は LF だけで終わります。\n最後の行には改行がありません' >"$odd"
data="$work/data.bin"
{
  printf 'QVDT\x01\x00\x00\x00\x40\x01\x00\x00'
  head -c 52 /dev/zero
  for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x "$i")"; done
} >"$data"
setfattr -n user.data -v "0x$(od -An -tx1 -v "$data" | tr -d ' \n')" "$odd"

"$program" "$odd" >"$work/program2.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(xdotool search --sync --onlyvisible --limit 1 --name 'odd-bytes' 2>/dev/null | head -n 1)
[[ -n $window ]] || { echo "smoke: no window appeared for the second file"; cat "$work/program2.log"; exit 1; }
# Wide enough for a hex view's whole line, as a user would make it.
xdotool windowsize "$window" 640 400
xdotool windowfocus --sync "$window"
sleep 1
xdotool key Tab
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$window")"
crop="${WIDTH}x${HEIGHT}+${X}+${Y}"
import -window root -crop "$crop" "$out/odd-bytes.png"

# The bytes a hex view of the shown page lists, as one string of hex digits.
hex_view_bytes() {
  xdotool key ctrl+a ctrl+c
  sleep 0.5
  xclip -selection clipboard -o 2>/dev/null | sed -E 's/^[0-9a-f]{8}  //; s/ +\|.*$//' | tr -d ' \r\n'
}
expect_hex_view() {
  local got want
  got=$(hex_view_bytes)
  want=$(od -An -tx1 -v "$1" | tr -d ' \n')
  if [[ $got != "$want" ]]; then
    echo "smoke: the hex view of $2 lists [$got], expected [$want]"
    exit 1
  fi
}
# 表示 > 16進表示 on the text page: its document holds the stream's every
# byte, the zero byte, 0xFF 0xFE and the lone CR included.
xdotool key alt+v
sleep 0.5
xdotool key h
sleep 0.5
expect_hex_view "$odd" "the main page"
xdotool key alt+v
sleep 0.5
xdotool key h
sleep 0.5
# A stream that is mostly zero bytes and control codes opens in the hex view
# by itself.
xdotool key ctrl+F6
sleep 0.5
expect_hex_view "$data" ":data"
xdotool key ctrl+Home
sleep 0.3
import -window root -crop "$crop" "$out/hex-view.png"

echo "smoke: caption '$title', page texts and hex views right; screenshots in $out"
echo "1 passed, 0 failed"
