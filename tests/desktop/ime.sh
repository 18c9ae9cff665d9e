#!/usr/bin/env bash
# Types Japanese into a page through a real input method, as a user does:
# ibus-daemon with the Anthy engine, reached through Qt's ibus plugin, in a
# real X server (Xvfb). Romaji "nihongo" must show as a preedit (a
# screenshot is left in OUT: ime-preedit-CODE.png), space converts it, Return
# commits it, Ctrl+S saves, and the file on disk must then hold 日本語 in
# front of its old bytes in the file's own code: UTF-8, and Shift_JIS.
# Usage: ime.sh PROGRAM OUT_DIR
set -euo pipefail
program=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
rm -f "$out"/ime-*.png

# The engine is a Python program started as "python3" from PATH; it needs
# the system's interpreter, which has python3-gi, not one a user's tools
# (pyenv and the like) put first.
export PATH="/usr/bin:/bin:$PATH"
for tool in Xvfb xdotool import compare setsid ibus-daemon ibus; do
  command -v "$tool" >/dev/null || { echo "ime: $tool is missing"; exit 1; }
done
[[ -f /usr/share/ibus/component/anthy.xml ]] || { echo "ime: the Anthy engine (ibus-anthy) is missing"; exit 1; }
plugin=$(find /usr/lib -path '*qt6/plugins/platforminputcontexts/libibusplatforminputcontextplugin.so' 2>/dev/null | head -n 1)
[[ -n $plugin ]] || { echo "ime: Qt 6's ibus input-context plugin is missing"; exit 1; }

source "$(dirname "$0")/../support/xvfb.sh"
start_work "$out"
ibus_group=
cleanup() {
  # The daemon runs in a process group of its own with the engine it
  # started, which would outlive a daemon killed alone.
  if [[ -n $ibus_group ]]; then kill -- "-$ibus_group" 2>/dev/null || true; fi
  stop_work
}
trap cleanup EXIT

# Everything ibus, the engine and the program read or write about the user
# lives in the run's folder.
private_session "$work"

start_xvfb 800x600x24 "$work/xvfb.log"
pids+=("$xvfb_pid")

setsid ibus-daemon --panel=disable --emoji-extension=disable --config=disable </dev/null >"$work/ibus.log" 2>&1 &
ibus_group=$!
# The daemon writes its address to a file named after the machine's id and
# the display; the config folder is ours, so it is the only file there.
address_file=
for _ in $(seq 100); do
  address_file=$(find "$XDG_CONFIG_HOME/ibus/bus" -type f 2>/dev/null | head -n 1 || true)
  [[ -n $address_file ]] && grep -q '^IBUS_ADDRESS=' "$address_file" && break
  address_file=
  sleep 0.1
done
[[ -n $address_file ]] || { echo "ime: ibus-daemon wrote no address"; cat "$work/ibus.log"; exit 1; }
# Both ibus's tool and Qt's plugin then read that file, whatever machine id
# each of them would find (a fresh machine may have none).
export IBUS_ADDRESS_FILE=$address_file
export IBUS_ADDRESS
IBUS_ADDRESS=$(sed -n 's/^IBUS_ADDRESS=//p' "$address_file")

# "ibus engine" also tries to set the engine's keyboard layout with
# setxkbmap, and fails with Anthy's layout "default", after setting the
# engine; what counts is the engine it reports afterwards.
engine=
for _ in $(seq 50); do
  ibus engine anthy >/dev/null 2>&1 || true
  engine=$(ibus engine 2>/dev/null || true)
  [[ $engine == anthy ]] && break
  sleep 0.2
done
[[ $engine == anthy ]] || { echo "ime: ibus's engine is '$engine', not anthy"; cat "$work/ibus.log"; exit 1; }


# One file per case: its bytes, what it must hold after 日本語 is typed in
# front and saved (od's hex), the code that is, and whether Anthy is still
# to be turned on.
type_into() {
  local file=$1 expected=$2 code=$3 turn_on=$4
  QT_IM_MODULE=ibus "$program" "$file" </dev/null >"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")

  window=$(focus_window "$work/program.log") || { echo "ime ($code): no window appeared"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  crop="${WIDTH}x${HEIGHT}+${X}+${Y}"

  xdotool key Tab # from the tab strip, which has the focus at start, into the editor
  xdotool key ctrl+Home
  sleep 0.5
  import -window root -crop "$crop" "$work/before.png"
  # Anthy starts in Latin mode, where it hands every key on; Ctrl+J turns it
  # on, in hiragana, and it stays on for the next program.
  [[ $turn_on == yes ]] && xdotool key ctrl+j
  sleep 0.5
  xdotool type --delay 100 nihongo
  # Each key makes a round trip through the daemon and the engine; a slow
  # machine may draw the preedit late.
  changed=0
  for _ in $(seq 20); do
    sleep 0.5
    import -window root -crop "$crop" "$out/ime-preedit-$code.png"
    changed=$(compare -metric AE "$work/before.png" "$out/ime-preedit-$code.png" null: 2>&1 || true)
    changed=$(printf '%.0f' "${changed%% *}" 2>/dev/null || echo 0)
    [[ $changed -ge 50 ]] && break
  done
  sleep 0.5
  import -window root -crop "$crop" "$out/ime-preedit-$code.png"
  if [[ $changed -lt 50 ]]; then
    echo "ime ($code): typing 'nihongo' drew nothing in the window ($changed pixels changed; see $out/ime-preedit-$code.png)"
    cat "$work/program.log" "$work/ibus.log"
    exit 1
  fi
  xdotool key space
  sleep 1
  import -window root -crop "$crop" "$out/ime-converted-$code.png"
  xdotool key Return
  sleep 0.5
  xdotool key ctrl+s

  got=
  for _ in $(seq 100); do
    got=$(od -An -tx1 "$file" | tr -s ' \n' ' ')
    [[ $got == "$expected" ]] && break
    sleep 0.1
  done
  if [[ $got != "$expected" ]]; then
    import -window root -crop "$crop" "$out/ime-failed.png"
    echo "ime ($code): the file holds [$got], expected [$expected] (screenshots in $out)"
    cat "$work/program.log" "$work/ibus.log"
    exit 1
  fi

  # Closing from the File menu: a page still counted as modified would ask
  # instead of closing.
  xdotool key alt+f
  sleep 0.5
  xdotool key x
  if ! wait_gone "$program_pid" 100; then
    import -window root "$out/ime-failed.png"
    echo "ime ($code): the program did not close after saving (screenshot $out/ime-failed.png)"
    exit 1
  fi
}

utf8="$work/メモ.txt"
printf 'x\n' >"$utf8"
type_into "$utf8" "$(printf '日本語x\n' | od -An -tx1 | tr -s ' \n' ' ')" utf-8 yes
# A page in Shift_JIS (メモ) takes what the input method commits in
# Shift_JIS, not in the session's UTF-8.
sjis="$work/sjis.txt"
printf '\x83\x81\x83\x82\n' >"$sjis"
type_into "$sjis" "$(printf '\x93\xfa\x96\x7b\x8c\xea\x83\x81\x83\x82\n' | od -An -tx1 | tr -s ' \n' ' ')" shift_jis no

echo "ime: 'nihongo' showed as a preedit ($out/ime-preedit-*.png), converted and committed; the saved files hold 日本語 in UTF-8 and in Shift_JIS"
echo "1 passed, 0 failed"
