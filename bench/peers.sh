#!/usr/bin/env bash
# Quorvent against other editors, black-box, in one run: each program opens
# the same big text file on a virtual X display of its own, and we time when
# its window appears and when it is ready, and read its peak RSS. The
# programs take turns, run by run, so a drift in the machine's load weighs on
# all of them alike.
#
#   sudo bench/peers.sh [--runs N] [--sizes 10,100] [--lines 1,10] [--programs LIST]
#                       [--max-rss-gib N] [--quorvent PATH] [--keep]
#
# --sizes: files of 80-character lines of so many MiB; --lines: files of one
# line (minified JSON) of so many MiB (default none). --programs: default
# quorvent,kate,featherpad,gedit,mousepad (the peers come with
# scripts/install-deps.sh bench; one missing is left out). A start that takes
# more than --max-rss-gib (default 8) of memory is stopped and counted not
# ready: the machine is shared, and a peer's 1 GiB open can take many times
# the file.
# Prints a Markdown table of medians with each peer's ratio to Quorvent, then
# Quorvent's targets against kate; exits 3 when one of those is missed.
# --keep leaves the work folder: each start's output and, beside it, its
# samples (time, CPU ticks, visible windows, the title once idle) whenever
# they changed.
#
# Window appears: the process's first visible top-level window, whatever it
# shows. Ready: its one visible window bears the file's name and the
# process has been idle for a second; a dialog still open (a progress
# dialog, a question) or a window that never names the file (a program that
# refused it) is not ready. Idle is not "no CPU time at all": an editor at
# rest still spends a clock tick now and then (a blinking cursor, timers),
# so a second with at most two ticks (2 % of a core) is idle, and
# ready is when that rest began. The "100 MiB" file stays at or under
# 100 MiB, because featherpad refuses any bigger one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
sizes=10,100
lines=
programs=quorvent,kate,featherpad,gedit,mousepad
max_rss_gib=8
quorvent=$root/build/quorvent
keep=
idle_ms=1000      # a second in which the process used at most
quiet_ticks=2     # this many clock ticks of CPU time (20 ms) counts as idle
limit_s=240       # a program not ready by then is reported as such
stall_ms=20000    # idle this long without showing the file: it never will
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --max-rss-gib) max_rss_gib=$2; shift 2 ;;
    --quorvent) quorvent=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--runs N] [--sizes 10,100] [--lines 1,10] [--programs LIST] [--max-rss-gib N] [--quorvent PATH] [--keep]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" bench >&2
IFS=, read -ra wanted <<<"$programs"
programs=()
for p in "${wanted[@]}"; do
  [[ $p == quorvent ]] || command -v "$p" >/dev/null || { echo "peers: $p is not installed, left out" >&2; continue; }
  programs+=("$p")
done
[[ -x $quorvent ]] || { echo "peers: no program at $quorvent (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvent-peers.XXXXXX)
xvfb_pid=
bus_pid=
cleanup() {
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  if [[ -n $keep ]]; then echo "peers: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A display and a session bus of our own, and a home of our own so no
# program finds settings, sessions or a running instance of itself to hand
# the file to. The display is the tests' own kind: a number Xvfb picks
# itself, and no reset between two programs, when no client is connected.
# Each start gets a display of its own (measure starts and ends it).
source "$root/tests/support/xvfb.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# kate refuses to run as root; every program runs as the same plain user.
chmod 755 "$work"
chown -R nobody:nogroup "$HOME" "$XDG_RUNTIME_DIR"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
# A desktop session has a bus; without one, kate's and featherpad's calls to
# it fail and they take other paths than their users' do.
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <("${as_user[@]}" dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
[[ -n $DBUS_SESSION_BUS_ADDRESS && -n $bus_pid ]] || { echo "peers: no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS

# Text files of 80-character lines (LF, and CR LF for our own second row),
# letters with now and then a space: 4,096 lines made at random, repeated
# (made line by line at random, 1 GiB took the better part of an hour).
make_text() {  # bytes eol file
  python3 -c 'import sys, random
random.seed(7)
size, eol = int(sys.argv[1]), (b"\r\n" if sys.argv[2] == "crlf" else b"\n")
letters = b"abcdefghijklmnopqrstuvwxyz      "
block = b"".join(bytes(random.choice(letters) for _ in range(80)) + eol for _ in range(4096))
line = 80 + len(eol)
whole = size // line * line
with open(sys.argv[3], "wb") as f:
    while whole > 0:
        f.write(block[:whole]); whole -= len(block[:whole])' "$1" "$2" "$3"
}

# The sampling loop starts no process but sleep and xdotool: on a loaded
# machine every process started costs the samples' precision.
now_ms() { now=${EPOCHREALTIME//[!0-9]/}; now=$((now / 1000)); }  # sets now
cpu_ticks() {  # pid; sets cpu (utime + stime), -1 once the process is gone
  local -a f
  cpu=-1
  { read -r -a f <"/proc/$1/stat"; } 2>/dev/null || return 0
  [[ ${f[2]} != Z ]] && cpu=$((f[13] + f[14]))
  return 0
}
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# One line of minified JSON, of so many bytes.
make_line() {  # bytes file
  python3 -c 'import sys
piece = b"{\"id\":12345,\"name\":\"abcdefgh\",\"tags\":[\"x\",\"yz\"],\"v\":0.125},"
n = int(sys.argv[1])
open(sys.argv[2], "wb").write((piece * (n // len(piece) + 1))[:n])' "$1" "$2"
}

# Each start gets a fresh copy of the home the warm-up start left (caches
# built, no trace of an earlier big file).
fresh_home() {
  rm -rf "$HOME" && cp -a "$work/home-warm" "$HOME"
}

# One start of one program: prints "appear_ms ready_ms peak_kib"; ready_ms
# is -1 when the program was not ready within the limits. Its output goes
# to the log, and what it showed is added there when it was not ready.
measure() {  # program file log
  local program=$1 file=$2 log=$3 name pid start now cpu ids title j k
  local appear=-1 ready=-1 quiet_since=-1 last_ids= ids_since rest seen=
  local -a at=() used=()
  name=$(basename "$file")
  start_xvfb 1280x1024x24 "$work/xvfb.log" || { echo "-1 -1 0"; return; }
  case $program in
    quorvent) QT_QPA_PLATFORM=xcb "${as_user[@]}" "$quorvent" "$file" >"$log" 2>&1 & ;;
    kate) "${as_user[@]}" kate --new "$file" >"$log" 2>&1 & ;;
    gedit) GSETTINGS_BACKEND=memory "${as_user[@]}" gedit --new-window "$file" >"$log" 2>&1 & ;;
    *) GSETTINGS_BACKEND=memory "${as_user[@]}" "$program" "$file" >"$log" 2>&1 & ;;
  esac
  pid=$!
  now_ms; start=$now; ids_since=$now
  while :; do
    sleep 0.05
    now_ms
    cpu_ticks "$pid"
    [[ $cpu -ge 0 ]] || { echo "peers: $program exited" >>"$log"; break; }
    at+=("$now"); used+=("$cpu"); k=$((${#at[@]} - 1))
    ids=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    [[ $appear -lt 0 && -n $ids ]] && appear=$((now - start))
    [[ $ids != "$last_ids" ]] && { last_ids=$ids; ids_since=$now; }
    # Idle: at most quiet_ticks over the last idle_ms.
    j=$k
    while ((j > 0 && at[j] > now - idle_ms)); do j=$((j - 1)); done
    if ((at[j] <= now - idle_ms && used[k] - used[j] <= quiet_ticks)); then
      [[ $quiet_since -lt 0 ]] && quiet_since=$now
    else
      quiet_since=-1
    fi
    # Ready once idle with one window that names the file. Its title is
    # only read then: a title changes by the program's own work, which a
    # rest has none of.
    title=
    if [[ $quiet_since -ge 0 && -n $ids && $ids != *$'\n'* ]]; then
      title=$(xdotool getwindowname "$ids" 2>/dev/null || true)
    fi
    if [[ -n $keep && "$cpu $ids $title" != "$seen" ]]; then
      seen="$cpu $ids $title"
      echo "$((now - start)) ms, cpu $cpu ticks, windows $(echo $ids), title $title" >>"$log.samples"
    fi
    if [[ -n $title && $title == *"$name"* ]]; then
      # The rest began with the first sample that already held all but
      # quiet_ticks of the CPU time used so far (and not before the
      # windows were as they are now).
      j=$k
      while ((j > 0 && used[k] - used[j - 1] <= quiet_ticks)); do j=$((j - 1)); done
      rest=${at[j]}; ((ids_since > rest)) && rest=$ids_since
      if ((now - rest >= idle_ms)); then
        ready=$((rest - start)); ((ready < appear)) && ready=$appear
        [[ -n $keep ]] && echo "ready at $ready ms, seen idle at $((now - start)) ms" >>"$log.samples"
        break
      fi
    fi
    if (($(peak_kib "$pid") > max_rss_gib * 1048576)); then
      echo "peers: over ${max_rss_gib} GiB, stopped" >>"$log"
      break
    fi
    if ((now - start > limit_s * 1000)) || { [[ $quiet_since -ge 0 ]] && ((now - quiet_since >= stall_ms)); }; then
      echo "peers: not ready; its visible windows:" >>"$log"
      for id in $ids; do echo "  $(xdotool getwindowname "$id" 2>/dev/null)" >>"$log"; done
      break
    fi
  done
  local peak
  peak=$(peak_kib "$pid")
  kill "$pid" 2>/dev/null || true
  sleep 0.3
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  echo "$appear $ready $peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print -1; exit } if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ms="$1" 'BEGIN { if (ms < 0) print "-"; else printf "%.2f s", ms / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }

rows=()
IFS=, read -ra size_list <<<"$sizes"
for mib in "${size_list[@]}"; do
  make_text $((mib * 1048576)) lf "$work/text-${mib}M.txt"
  for p in "${programs[@]}"; do rows+=("$p lf $mib"); done
done
make_text $((${size_list[-1]} * 1048576)) crlf "$work/text-${size_list[-1]}M-crlf.txt"
rows+=("quorvent crlf ${size_list[-1]}")
IFS=, read -ra line_list <<<"$lines"
for mib in "${line_list[@]}"; do
  make_line $((mib * 1048576)) "$work/line-${mib}M.json"
  for p in "${programs[@]}"; do rows+=("$p line $mib"); done
done

# One unmeasured start of each program on a small file first: the first
# start in an empty home builds caches (kate's service cache, fonts, icons)
# that every later start finds.
make_text 65536 lf "$work/warm-up.txt"
for program in "${programs[@]}"; do
  read -r a b c < <(measure "$program" "$work/warm-up.txt" "$work/warm-up-$program.log")
  [[ $b -ge 0 ]] || { echo "peers: $program not ready on a small file:" >&2; tail -n 20 "$work/warm-up-$program.log" >&2; }
done
cp -a "$HOME" "$work/home-warm"

declare -A appear_of ready_of peak_of failed_of
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= runs; r++)); do
  for row in "${rows[@]}"; do
    read -r program eol mib <<<"$row"
    file=$work/text-${mib}M.txt
    [[ $eol == crlf ]] && file=$work/text-${mib}M-crlf.txt
    [[ $eol == line ]] && file=$work/line-${mib}M.json
    log=$work/$program-$mib-$eol-$r.log
    fresh_home
    cat "$file" >/dev/null  # every program finds the file in the page cache
    read -r a b c < <(measure "$program" "$file" "$log")
    if [[ $b -ge 0 ]]; then
      appear_of[$row]+="$a "; ready_of[$row]+="$b "; peak_of[$row]+="$c "
      echo "peers: run $r/$runs $program $mib MiB $eol: window $a ms, ready $b ms, peak $((c / 1024)) MiB" >&2
    else
      failed_of[$row]=$((${failed_of[$row]:-0} + 1))
      echo "peers: run $r/$runs $program $mib MiB $eol: NOT READY (window $a ms); the end of its log:" >&2
      tail -n 20 "$log" >&2
    fi
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

values() { tr ' ' '\n' <<<"$1" | grep -v '^$' || true; }
echo "| program | file | window appears | ready | peak RSS | ready / Quorvent | RSS / Quorvent |"
echo "|---|---|---:|---:|---:|---:|---:|"
failures=()
for row in "${rows[@]}"; do
  read -r program eol mib <<<"$row"
  a=$(values "${appear_of[$row]:-}" | median)
  b=$(values "${ready_of[$row]:-}" | median)
  c=$(values "${peak_of[$row]:-}" | median)
  ours="quorvent $eol $mib"; [[ $eol == crlf ]] && ours="quorvent lf $mib"
  what="$mib MiB, ${eol^^}"; [[ $eol == line ]] && what="one line of $mib MiB"
  ob=$(values "${ready_of[$ours]:-}" | median)
  oc=$(values "${peak_of[$ours]:-}" | median)
  label=$program; [[ $program == quorvent ]] && label=Quorvent
  echo "| $label | $what | $(seconds "$a") | $(seconds "$b") | $(awk -v k="$c" 'BEGIN { if (k < 0) print "-"; else printf "%.0f MiB", k / 1024 }') | $(ratio "$b" "$ob") | $(ratio "$c" "$oc") |"
  [[ -n ${failed_of[$row]:-} ]] && failures+=("$label $what: ${failed_of[$row]} of $runs")
done
echo
echo "medians of $runs runs each, programs in turn; ready = its one window names the file and the process idle (at most ${quiet_ticks} clock ticks of CPU time in ${idle_ms} ms), counted from when that rest began;"
[[ ${#failures[@]} -gt 0 ]] && printf 'NOT READY within the limits, left out of the medians: %s\n' "$(printf '%s; ' "${failures[@]}")"
echo "load average before $load_before, after $load_after; $(nproc) cores;$(for p in kate featherpad gedit mousepad; do dpkg-query -W -f=' ${Package} ${Version}' "$p" 2>/dev/null || true; done)"

# Quorvent against kate on the LF file of a size: "MiB what limit", what
# being the ready time or the peak RSS, limit the most Quorvent / kate may be.
targets=("100 ready 0.5" "100 peak 0.5" "10 ready 0.7" "1024 ready 0.5" "1024 peak 0.4")
missed=
header=
for t in "${targets[@]}"; do
  read -r mib what limit <<<"$t"
  [[ ,$sizes, == *,$mib,* ]] || continue
  # Without kate in the run (--programs) there is nothing to hold us to.
  [[ -n ${ready_of[kate lf $mib]:-} ]] || continue
  if [[ $what == ready ]]; then
    ours=$(values "${ready_of[quorvent lf $mib]:-}" | median); theirs=$(values "${ready_of[kate lf $mib]:-}" | median)
    shown_ours=$(seconds "$ours"); shown_theirs=$(seconds "$theirs"); label="ready"
  else
    ours=$(values "${peak_of[quorvent lf $mib]:-}" | median); theirs=$(values "${peak_of[kate lf $mib]:-}" | median)
    shown_ours=$(awk -v k="$ours" 'BEGIN { printf "%.0f MiB", k / 1024 }')
    shown_theirs=$(awk -v k="$theirs" 'BEGIN { printf "%.0f MiB", k / 1024 }'); label="peak RSS"
  fi
  r=$(ratio "$ours" "$theirs")
  result=$(awk -v r="$r" -v l="$limit" 'BEGIN { print (r != "-" && r + 0 <= l + 0) ? "met" : "MISSED" }')
  [[ $result == met ]] || missed=1
  if [[ -z $header ]]; then
    echo
    echo "| target | Quorvent | kate | Quorvent / kate | result |"
    echo "|---|---:|---:|---:|---|"
    header=1
  fi
  echo "| $mib MiB $label <= $limit x kate's | $shown_ours | $shown_theirs | $r | $result |"
done
# A file of one 10 MiB line against 10 MiB of short lines, ours alike.
if [[ ,$lines, == *,10,* && ,$sizes, == *,10,* ]]; then
  one=$(values "${ready_of[quorvent line 10]:-}" | median); short=$(values "${ready_of[quorvent lf 10]:-}" | median)
  r=$(ratio "$one" "$short")
  result=$(awk -v r="$r" 'BEGIN { print (r != "-" && r + 0 <= 3) ? "met" : "MISSED" }')
  [[ $result == met ]] || missed=1
  echo
  echo "| target | one 10 MiB line | 10 MiB of lines | ratio | result |"
  echo "|---|---:|---:|---:|---|"
  echo "| one 10 MiB line ready <= 3 x 10 MiB of short lines (Quorvent) | $(seconds "$one") | $(seconds "$short") | $r | $result |"
fi
[[ -z $missed ]] || exit 3
