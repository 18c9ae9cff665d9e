#!/usr/bin/env bash
# A page read by a screen reader, as on a desktop with assistive technology
# on: a session bus and the AT-SPI bus of its own, the real program in a real
# X server (Xvfb), and an AT-SPI client (screen_reader.py) that reads the
# page's text, has a key typed into it and must hear of the insert.
# Usage: screen_reader.sh PROGRAM OUT_DIR
set -euo pipefail
program=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)

# The client is a Python program that needs the system's python3-gi.
export PATH="/usr/bin:/bin:$PATH"
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb xdotool dbus-daemon python3 "$launcher"; do
  command -v "$tool" >/dev/null || { echo "screen reader: $tool is missing"; exit 1; }
done
python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "screen reader: the AT-SPI bindings (gir1.2-atspi-2.0) are missing"; exit 1; }

source "$(dirname "$0")/../support/xvfb.sh"
start_work "$out"

private_session "$work"

start_xvfb 800x600x24 "$work/xvfb.log"
pids+=("$xvfb_pid")

read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd ' ')
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=("$!")

file="$work/読み上げ.txt"
printf 'line one\r\n二行目\r\n' >"$file"
# Qt turns its accessibility bridge on when a reader says so through the
# desktop's settings; here there is none, so the program is told directly.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$file" </dev/null >"$work/program.log" 2>&1 &
pids+=("$!")
focus_window "$work/program.log" >/dev/null || { echo "screen reader: no window appeared"; exit 1; }
xdotool key Tab # from the tab strip, which has the focus at start, into the page
xdotool key ctrl+Home

python3 "$(dirname "$0")/screen_reader.py" "line one" "Q" "読み上げ.txt" || { cat "$work/program.log"; exit 1; }
echo "1 passed, 0 failed"
