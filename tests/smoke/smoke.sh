#!/usr/bin/env bash
# Runs the built program in a real X server with a Japanese font and in the
# POSIX locale (no LANG, no LC_ variable), opens a file with a Japanese name
# and three named streams, checks the window's caption and the text of two
# pages (through the clipboard) and leaves screenshots in OUT for people to
# look at.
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

work=$(mktemp -d "$out/run.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/xvfb.sh"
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
pids+=($!)

window=$(xdotool search --sync --onlyvisible --limit 1 --name 'Quorvent' 2>/dev/null | head -n 1)
[[ -n $window ]] || { echo "smoke: no window appeared"; cat "$work/program.log"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 1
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

echo "smoke: caption '$title', page texts right; screenshots in $out"
echo "1 passed, 0 failed"
