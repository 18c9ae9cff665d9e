#!/usr/bin/env bash
# Key-to-screen latency, black-box: each program opens a case's file on a
# virtual X display of its own (Xvfb, no compositor, no window manager), the
# caret goes where the case says, and quorvent_key_latency types keys through
# XTest and times each until the X server reports the window's damage.
#
#   bench/latency.sh [--keys N] [--quorvent PATH] [--probe PATH] [PROGRAM...]
#
# PROGRAMs beside Quorvent (kate, featherpad, gedit) are run when installed.
# Prints a Markdown table of medians and p95 in ms, each peer's median as a
# ratio to Quorvent's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keys=30
quorvent=$root/build-bench/quorvent
probe=$root/build-bench/bench/quorvent_key_latency
peers=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --keys) keys=$2; shift 2 ;;
        --quorvent) quorvent=$2; shift 2 ;;
        --probe) probe=$2; shift 2 ;;
        *) peers+=("$1"); shift ;;
    esac
done
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "latency: $tool is missing" >&2; exit 2; }
done
[[ -x $probe ]] || { echo "latency: no $probe (configure with -DQUORVENT_BUILD_BENCH=ON, libxtst-dev and libxdamage-dev)" >&2; exit 2; }

work=$(mktemp -d /tmp/quorvent-latency-XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The cases' files: name, where the caret goes (top or end).
python3 - "$work" <<'PY'
import sys, os
work = sys.argv[1]
def lines(path, size):
    line = b"The quick brown fox jumps over the lazy dog, 0123456789 times over.\n"
    with open(path, "wb") as f:
        block = line * ((1 << 20) // len(line) + 1)
        left = size
        while left > 0:
            f.write(block[:left]); left -= len(block[:left])
def one_line(path, size):
    piece = b'{"id":12345,"name":"abcdefgh","tags":["x","yz"],"v":0.125},'
    with open(path, "wb") as f:
        f.write((piece * (size // len(piece) + 1))[:size])
lines(os.path.join(work, "small.txt"), 4096)
lines(os.path.join(work, "hundred.txt"), 100 << 20)
one_line(os.path.join(work, "line1.json"), 1 << 20)
one_line(os.path.join(work, "line10.json"), 10 << 20)
PY
cases=("small.txt top" "hundred.txt top" "hundred.txt end" "line1.json end" "line10.json end")

# The tests' kind of display: a number Xvfb picks itself (no race with a
# run beside this one), waited for until it takes clients, never reset.
source "$root/tests/support/xvfb.sh"
start_xvfb 1280x900x24 "$work/xvfb.log" || { echo "latency: no display" >&2; exit 1; }

programs=("$quorvent")
for peer in "${peers[@]}"; do command -v "$peer" >/dev/null && programs+=("$peer"); done

# One program on one case: its figures in ns, one a line, into $3.
measure() {
    local program=$1 file=$2 where=$3 out=$4
    # A home of its own each time: a program ended by a signal may leave a
    # record of unsaved edits that its next start would ask about.
    local home
    home=$(mktemp -d "$work/home-XXXXXX")
    HOME=$home XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
        LANG=C.UTF-8 "$program" "$work/$file" >"$work/app.log" 2>&1 &
    app_pid=$!
    local window=
    for _ in $(seq 1 600); do
        window=$(xdotool search --onlyvisible --pid "$app_pid" --name "$file" 2>/dev/null | head -1 || true)
        [[ -n $window ]] && break
        sleep 0.1
    done
    [[ -n $window ]] || { echo "latency: $program showed no window for $file" >&2; kill "$app_pid"; app_pid=; return 1; }
    xdotool windowsize "$window" 1000 700 windowmove "$window" 0 0
    sleep 2
    xdotool mousemove --window "$window" 400 300 click 1
    [[ $where == end ]] && xdotool key ctrl+End
    # Until what the open and the move left to do is done.
    sleep 5
    "$probe" "$window" "$keys" | sed -n 's/^ns //p' >"$out" || true
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

printf '| case |'; for p in "${programs[@]}"; do printf ' %s median / p95 ms |' "$(basename "$p")"; done; echo
printf '|---|'; for _ in "${programs[@]}"; do printf -- '---:|'; done; echo
for c in "${cases[@]}"; do
    read -r file where <<<"$c"
    printf '| %s at its %s |' "$file" "$where"
    ours=
    for p in "${programs[@]}"; do
        measure "$p" "$file" "$where" "$work/figures" || { printf ' - |'; continue; }
        stats=$(python3 - "$work/figures" "$ours" <<'PY'
import sys
v = sorted(int(x) / 1e6 for x in open(sys.argv[1]) if x.strip() and int(x) >= 0)
if not v: print("- -"); sys.exit()
med = v[len(v) // 2]; p95 = v[min(len(v) - 1, len(v) * 95 // 100)]
ratio = f" ({med / float(sys.argv[2]):.2f} x)" if sys.argv[2] else ""
print(f"{med:.2f} {p95:.2f}{ratio}")
PY
)
        read -r med p95 rest <<<"$stats"
        [[ -z $ours ]] && ours=$med
        printf ' %s / %s%s |' "$med" "$p95" "${rest:+ $rest}"
    done
    echo
done
