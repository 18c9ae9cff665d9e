# Sourced by the scripts that run the program in a real X server.
#
# start_xvfb GEOMETRY LOG: starts Xvfb on a display number it picks itself
# (-displayfd), so test runs side by side never race for the same one, and
# waits until it accepts clients. It never resets: by default Xvfb resets
# when its last client leaves, and a program started in that moment cannot
# connect. Sets DISPLAY and xvfb_pid.
start_xvfb() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 "$1" -nolisten tcp 3>"$number_file" >"$2" 2>&1 &
  xvfb_pid=$!
  local number=
  for _ in $(seq 100); do
    number=$(head -n 1 "$number_file")
    [[ -n $number ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [[ -z $number ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    echo "Xvfb did not start:" >&2
    cat "$2" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# wait_gone PID TENTHS: waits until the process has ended, at most TENTHS
# tenths of a second; fails when it is still there.
wait_gone() {
  for _ in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# focus_window LOG: waits for the program's window (its title holds
# "Quorvent"), gives it the keyboard focus and prints its id; without a
# window, prints the program's LOG to stderr and fails.
focus_window() {
  local window
  window=$(xdotool search --sync --onlyvisible --limit 1 --name 'Quorvent' 2>/dev/null | head -n 1)
  if [[ -z $window ]]; then
    cat "$1" >&2
    return 1
  fi
  xdotool windowfocus --sync "$window"
  sleep 1
  echo "$window"
}

# start_work PARENT: a fresh folder under PARENT in $work and an empty
# $pids; on exit every process in $pids is killed and the folder removed.
start_work() {
  work=$(mktemp -d "$1/run.XXXXXX")
  pids=()
  trap stop_work EXIT
}
stop_work() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# private_session DIR: everything the program and the tools beside it read
# or write about the user lives under DIR, in the UTF-8 locale with no
# LC_ override: nothing of the machine's user or session is read or
# changed. GSettings keeps its values in memory, so no dconf and no session
# bus are needed, and every setting starts from its default.
private_session() {
  export HOME="$1/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export GSETTINGS_BACKEND=memory
  unset DBUS_SESSION_BUS_ADDRESS IBUS_ADDRESS IBUS_ADDRESS_FILE QT_QPA_PLATFORM QT_IM_MODULE XMODIFIERS LANGUAGE
  local variable
  for variable in $(compgen -e); do
    [[ $variable == LC_* ]] && unset "$variable"
  done
  export LANG=C.UTF-8
}
