#!/usr/bin/env bash
# Installs the build into a temporary root, checks the installed tree, then
# starts the installed program the way a desktop does, from its menu entry's
# Exec line with a file, in a real X server (Xvfb): the window must carry the
# file's caption, the installed icon and the entry's window class. Also opens
# files whose names start with "-" (after "--"; without it such a name is an
# unknown option), and leaves a screenshot of the save dialog in OUT.
# Usage: desktop.sh BUILD_DIR OUT_DIR APP_ID
set -euo pipefail
build=$1
out=$2
id=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/*.png

for tool in Xvfb xdotool xprop import convert; do
  command -v "$tool" >/dev/null || { echo "desktop: $tool is missing"; exit 1; }
done

source "$(dirname "$0")/../support/xvfb.sh"
start_work "$out"

stage="$work/root"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
bash "$here/check-tree.sh" "$stage" /usr "$id"
desktop="$stage/usr/share/applications/$id.desktop"

start_xvfb 1024x768x24 "$work/xvfb.log"
pids+=("$xvfb_pid")

unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export PATH="$stage/usr/bin:$PATH"
passed=0
failed=0
ok() { echo "desktop: ok: $*"; passed=$((passed + 1)); }
bad() { echo "desktop: FAILED: $*"; failed=$((failed + 1)); }

# The window whose caption is exactly $1, waiting for it a while.
window_named() {
  local w
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      [[ $(xdotool getwindowname "$w" 2>/dev/null) == "$1" ]] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# --- From the menu entry's Exec line, with a file.
files="$work/files"
mkdir "$files"
file="$files/メモ.txt"
printf 'テキスト\r\n' >"$file"
printf '報告\r\n' >"$files/報告書.txt"
printf 'minutes\r\n' >"$files/議事録.txt"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -r -a words <<<"$exec_line"
command=()
for w in "${words[@]}"; do
  if [[ $w == %f ]]; then command+=("$file"); else command+=("$w"); fi
done
(cd "$files" && exec "${command[@]}") >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
if window=$(window_named "$file - Quorvent"); then
  ok "Exec line '${command[*]}' shows the caption '$file - Quorvent'"
else
  bad "no window captioned '$file - Quorvent' from '${command[*]}'"
  cat "$work/program.log"
  echo "$passed passed, $failed failed"
  exit 1
fi

class=$(xprop -id "$window" WM_CLASS | sed 's/^WM_CLASS([A-Z_]*) = //')
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
if [[ $class == *", \"$wm_class\"" ]]; then ok "window class $class matches StartupWMClass=$wm_class"; else bad "window class $class, entry says $wm_class"; fi

# _NET_WM_ICON holds each size as width, height, then ARGB pixels; the
# 32-pixel one must be the installed 32-pixel icon.
xprop -id "$window" -f _NET_WM_ICON 32c ' = $0+' _NET_WM_ICON | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n' | grep -v '^$' >"$work/wm-icon.txt" || true
sizes_in_window=$(awk 'BEGIN{i=0} {v[NR]=$1} END{n=NR; while (i+2<=n) {w=v[i+1]+0; h=v[i+2]+0; printf "%dx%d ", w, h; i+=2+w*h}}' "$work/wm-icon.txt")
awk 'BEGIN{i=0} {v[NR]=$1} END{n=NR; while (i+2<=n) {w=v[i+1]+0; h=v[i+2]+0; if (w==32) for (k=1;k<=w*h;k++) print v[i+2+k]; i+=2+w*h}}' "$work/wm-icon.txt" |
  while read -r p; do echo "$(((p >> 24) & 255)) $(((p >> 16) & 255)) $(((p >> 8) & 255)) $((p & 255))"; done >"$work/wm-icon-32.txt"
png="$stage/usr/share/icons/hicolor/32x32/apps/$id.png"
convert "$png" -depth 8 rgba:- | od -An -v -tu1 -w4 | awk '{print $4, $1, $2, $3}' >"$work/png-32.txt"
# Alpha must be equal; colours may differ by the rounding of Qt's round trip
# through premultiplied alpha.
same_icon() {
  [[ -s $1 ]] && paste -d ' ' "$1" "$2" | awk '
    function off(a, b) { return a > b ? a - b : b - a }
    NF != 8 || $1 != $5 || off($2, $6) > 2 || off($3, $7) > 2 || off($4, $8) > 2 { bad = 1 }
    END { exit bad }'
}
if same_icon "$work/wm-icon-32.txt" "$work/png-32.txt"; then
  ok "window icon has sizes ${sizes_in_window}and its 32x32 is the installed icon"
else
  bad "window icon sizes '${sizes_in_window}': its 32x32 is not the installed icon"
fi

# --- The save dialog (F12), for the screenshot in the docs.
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool key --window "$window" F12
# The dialog is the visible window that stands over the main window.
dialog=""
for _ in $(seq 50); do
  for w in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
    owner=$(xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# //p')
    [[ -n $owner && $((owner)) -eq $window ]] && dialog=$w
  done
  [[ -n $dialog ]] && break
  sleep 0.1
done
if [[ -n $dialog ]] && sleep 1 && geometry=$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null); then
  eval "$geometry"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$out/save-dialog.png"
  ok "F12 shows the save dialog '$(xdotool getwindowname "$dialog")' (screenshot $out/save-dialog.png)"
  xdotool key --window "$dialog" Escape 2>/dev/null || true
else
  bad "F12 showed no save dialog"
fi
kill "$program" 2>/dev/null || true

# --- Files whose names start with "-": args | caption of the window.
# Without "--" such a name is an unknown option, even where a file of that
# name is there: the program says so and exits 2, with no window.
printf 'x\r\n' >"$files/-x"
printf 'help\r\n' >"$files/--help"
status=0
(cd "$files" && exec timeout 20 quorvent -x) >"$work/case.log" 2>&1 || status=$?
if [[ $status -eq 2 ]] && grep -q '不明なオプションです (unknown option): -x' "$work/case.log"; then
  ok "quorvent -x refuses the unknown option with status 2"
else
  bad "quorvent -x: status $status, not 2 with the unknown option named"
  cat "$work/case.log"
fi
cases=(
  "-- --help|--help - Quorvent"
)
for c in "${cases[@]}"; do
  read -r -a args <<<"${c%%|*}"
  caption=${c#*|}
  (cd "$files" && exec quorvent "${args[@]}") >"$work/case.log" 2>&1 &
  p=$!
  if window_named "$caption" >/dev/null; then ok "quorvent ${args[*]} opens with caption '$caption'"; else bad "quorvent ${args[*]}: no window '$caption'"; cat "$work/case.log"; fi
  kill "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
