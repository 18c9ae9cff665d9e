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
