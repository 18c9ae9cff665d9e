#!/usr/bin/env bash
# Quorvent against two other editors, black-box, in one run: each program
# opens the same big text file on a virtual X display, and we time when its
# window appears and when it is ready (window shown and the process idle),
# and read its peak RSS. The programs take turns, run by run, so a drift in
# the machine's load weighs on all of them alike.
#
#   sudo bench/peers.sh [--runs N] [--sizes 10,100] [--quorvent PATH]
#
# Installs kate and featherpad from Debian when missing (root needed then).
# Prints a Markdown table of medians with each peer's ratio to Quorvent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
sizes=10,100
quorvent=$root/build/quorvent
idle_ms=1000      # no CPU time used for this long counts as idle
limit_s=240       # a program not ready by then is reported as such
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --quorvent) quorvent=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--sizes 10,100] [--quorvent PATH]" >&2; exit 2 ;;
  esac
done

need=()
for p in kate featherpad xvfb xdotool util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [[ ${#need[@]} -gt 0 ]]; then
  echo "peers: installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2 && apt-get install -y -q --no-install-recommends "${need[@]}" >&2
fi
[[ -x $quorvent ]] || { echo "peers: no program at $quorvent (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvent-peers.XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A display of our own, and a home of our own so no program finds settings,
# sessions or a running instance of itself to hand the file to.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# kate refuses to run as root; every program runs as the same plain user.
chmod 755 "$work"
chown -R nobody:nogroup "$HOME" "$XDG_RUNTIME_DIR"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Text files of 80-character lines (LF, and CR LF for our own second row),
# letters with now and then a space, varied line by line.
make_text() {  # bytes eol file
  awk -v size="$1" -v eol="$2" 'BEGIN {
    srand(7); n = 0; e = (eol == "crlf") ? "\r\n" : "\n"
    while (n < size) {
      line = ""
      for (i = 0; i < 80; i++) { r = int(rand() * 32); line = line (r < 26 ? substr("abcdefghijklmnopqrstuvwxyz", r + 1, 1) : " ") }
      printf "%s%s", line, e; n += 80 + length(e)
    }
  }' > "$3"
}

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo -1; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# One start of one program: prints "appear_ms ready_ms peak_kib".
measure() {  # program file
  local program=$1 file=$2 pid start appear=-1 ready=-1 last_cpu last_change now cpu
  case $program in
    quorvent) QT_QPA_PLATFORM=xcb "${as_user[@]}" "$quorvent" "$file" >/dev/null 2>&1 & ;;
    kate) "${as_user[@]}" kate --new "$file" >/dev/null 2>&1 & ;;
    featherpad) "${as_user[@]}" featherpad "$file" >/dev/null 2>&1 & ;;
  esac
  pid=$!
  start=$(ms_now)
  last_cpu=$(cpu_ticks "$pid")
  last_change=$start
  while :; do
    sleep 0.05
    now=$(ms_now)
    [[ -d /proc/$pid ]] || break
    if [[ $appear -lt 0 ]] && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      appear=$((now - start))
    fi
    cpu=$(cpu_ticks "$pid")
    if [[ $cpu != "$last_cpu" ]]; then last_cpu=$cpu; last_change=$now; fi
    if [[ $appear -ge 0 ]] && (( now - last_change >= idle_ms )); then
      ready=$((last_change - start)); [[ $ready -lt $appear ]] && ready=$appear
      break
    fi
    (( now - start > limit_s * 1000 )) && break
  done
  local peak
  peak=$(peak_kib "$pid")
  kill "$pid" 2>/dev/null || true
  sleep 0.3
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$appear $ready $peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print -1; exit } if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ms="$1" 'BEGIN { if (ms < 0) print "-"; else printf "%.2f s", ms / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }

rows=()
IFS=, read -ra size_list <<<"$sizes"
for mib in "${size_list[@]}"; do
  make_text $((mib * 1048576)) lf "$work/text-${mib}M.txt"
  rows+=("quorvent lf $mib" "kate lf $mib" "featherpad lf $mib")
done
make_text $((${size_list[-1]} * 1048576)) crlf "$work/text-${size_list[-1]}M-crlf.txt"
rows+=("quorvent crlf ${size_list[-1]}")

declare -A appear_of ready_of peak_of
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= runs; r++)); do
  for row in "${rows[@]}"; do
    read -r program eol mib <<<"$row"
    file=$work/text-${mib}M.txt
    [[ $eol == crlf ]] && file=$work/text-${mib}M-crlf.txt
    cat "$file" >/dev/null  # every program finds the file in the page cache
    read -r a b c < <(measure "$program" "$file")
    appear_of[$row]+="$a "; ready_of[$row]+="$b "; peak_of[$row]+="$c "
    echo "peers: run $r/$runs $program $mib MiB $eol: window $a ms, ready $b ms, peak $((c / 1024)) MiB" >&2
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "| program | file | window appears | ready | peak RSS | ready / Quorvent | RSS / Quorvent |"
echo "|---|---|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  read -r program eol mib <<<"$row"
  a=$(tr ' ' '\n' <<<"${appear_of[$row]}" | grep -v '^$' | median)
  b=$(tr ' ' '\n' <<<"${ready_of[$row]}" | grep -v '^$' | median)
  c=$(tr ' ' '\n' <<<"${peak_of[$row]}" | grep -v '^$' | median)
  ours="quorvent lf $mib"
  ob=$(tr ' ' '\n' <<<"${ready_of[$ours]}" | grep -v '^$' | median)
  oc=$(tr ' ' '\n' <<<"${peak_of[$ours]}" | grep -v '^$' | median)
  label=$program; [[ $program == quorvent ]] && label=Quorvent
  echo "| $label | $mib MiB, ${eol^^} | $(seconds "$a") | $(seconds "$b") | $(awk -v k="$c" 'BEGIN { printf "%.0f MiB", k / 1024 }') | $(ratio "$b" "$ob") | $(ratio "$c" "$oc") |"
done
echo
echo "medians of $runs runs each, programs in turn; ready = window shown and no CPU time for ${idle_ms} ms (counted to the last CPU use);"
echo "load average before $load_before, after $load_after; $(nproc) cores; $(kate --version 2>/dev/null | tail -1), featherpad $(dpkg-query -W -f='${Version}' featherpad)"
