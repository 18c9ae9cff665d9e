#!/usr/bin/env bash
# Key-to-screen latency, black-box: each program opens a case's file on a
# virtual X display of its own (Xvfb, no compositor, no window manager), the
# caret goes where the case says, and quorvent_key_latency types keys through
# XTest and times each until the X server reports the window's damage.
#
#   bench/latency.sh [--keys N] [--quorvent PATH] [--probe PATH] [--cases LIST] [--max-rss-gib N] [PROGRAM...]
#
# PROGRAMs beside Quorvent (kate, featherpad, gedit, mousepad: the bench row
# of scripts/install-deps.sh) are run when installed, each in turn on the
# same files, as a plain user (kate refuses root) with a session bus and a
# home of its own. --cases picks cases by name (default: all):
#   small         a 4 KiB file, caret at its top
#   100M-top      100 MiB of short lines, caret at its top
#   100M-end      the same, caret at its end
#   line1M-end    one line of 1 MiB (minified JSON), caret at its end
#   line10M-end   one line of 10 MiB, caret at its end
#   1G-end        1 GiB of short lines, caret at its end
#   find-100M     the 100 MiB file at its top, the find bar open on a word
#                 found on every line (its highlights on view), then the
#                 text clicked so the keys go there
# A program that takes more than --max-rss-gib (default 8) of memory or is
# not at rest within 4 minutes is stopped and its cell left "-" (the
# machine is shared; a peer's 1 GiB open can take many times the file).
# Prints a Markdown table of medians and p95 in ms, each peer's median as a
# ratio to Quorvent's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keys=30
quorvent=$root/build-bench/quorvent
probe=$root/build-bench/bench/quorvent_key_latency
max_rss_gib=8
wanted=
peers=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --keys) keys=$2; shift 2 ;;
        --quorvent) quorvent=$2; shift 2 ;;
        --probe) probe=$2; shift 2 ;;
        --cases) wanted=$2; shift 2 ;;
        --max-rss-gib) max_rss_gib=$2; shift 2 ;;
        *) peers+=("$1"); shift ;;
    esac
done
for tool in Xvfb xdotool python3 setpriv dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "latency: $tool is missing" >&2; exit 2; }
done
[[ -x $probe ]] || { echo "latency: no $probe (scripts/bench.sh builds it: install-deps.sh bench, -DQUORVENT_BUILD_BENCH=ON)" >&2; exit 2; }
[[ -x $quorvent ]] || { echo "latency: no $quorvent" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "latency: run as root (the programs run as nobody)" >&2; exit 2; }

work=$(mktemp -d /tmp/quorvent-latency-XXXXXX)
chmod 755 "$work"
xvfb_pid=
app_pid=
bus_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

all_cases=(small 100M-top 100M-end line1M-end line10M-end 1G-end find-100M)
cases=()
for c in "${all_cases[@]}"; do [[ -z $wanted || ,$wanted, == *,$c,* ]] && cases+=("$c"); done
case_file() {  # case -> file name
    case $1 in
        small) echo small.txt ;; 100M-*|find-100M) echo hundred.txt ;;
        line1M-end) echo line1.json ;; line10M-end) echo line10.json ;; 1G-end) echo giga.txt ;;
    esac
}
case_label() {
    case $1 in
        small) echo "small file (4 KiB), at its top" ;; 100M-top) echo "100 MiB, at its top" ;;
        100M-end) echo "100 MiB, at its end" ;; line1M-end) echo "one 1 MiB line, at its end" ;;
        line10M-end) echo "one 10 MiB line, at its end" ;; 1G-end) echo "1 GiB, at its end" ;;
        find-100M) echo "100 MiB at its top, find bar's highlights on" ;;
    esac
}

# The cases' files, only those the chosen cases need.
needed=()
for c in "${cases[@]}"; do needed+=("$(case_file "$c")"); done
python3 - "$work" "${needed[@]}" <<'PY'
import sys, os, random
work = sys.argv[1]
want = set(sys.argv[2:])
def lines(path, size):
    random.seed(7)
    words = [b"quick", b"brown", b"fox", b"jumps", b"over", b"lazy", b"dog", b"0123", b"times", b"again"]
    block = b"".join(b" ".join(random.choice(words) for _ in range(11))[:70] + b" fox\n" for _ in range(4096))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:left]); left -= len(block[:left])
def one_line(path, size):
    piece = b'{"id":12345,"name":"abcdefgh","tags":["x","yz"],"v":0.125},'
    with open(path, "wb") as f:
        f.write((piece * (size // len(piece) + 1))[:size])
made = {"small.txt": lambda p: lines(p, 4096), "hundred.txt": lambda p: lines(p, 100 << 20),
        "line1.json": lambda p: one_line(p, 1 << 20), "line10.json": lambda p: one_line(p, 10 << 20),
        "giga.txt": lambda p: lines(p, 1 << 30)}
for name in want:
    made[name](os.path.join(work, name))
PY
chmod 644 "$work"/*

source "$root/tests/support/xvfb.sh"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" && chown nobody:nogroup "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER QT_QPA_PLATFORM QT_IM_MODULE XMODIFIERS
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <("${as_user[@]}" dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
# GTK programs keep their settings in memory: no dconf.
export GSETTINGS_BACKEND=memory LANG=C.UTF-8

programs=("$quorvent")
for peer in "${peers[@]}"; do command -v "$peer" >/dev/null && programs+=("$peer"); done
name_of() { [[ $1 == "$quorvent" ]] && echo Quorvent || basename "$1"; }

start_program() {  # program file -> app_pid
    local program=$1 file=$2
    case $(basename "$program") in
        kate) "${as_user[@]}" "$program" --new "$file" >"$work/app.log" 2>&1 & ;;
        gedit) "${as_user[@]}" "$program" --new-window "$file" >"$work/app.log" 2>&1 & ;;
        *) QT_QPA_PLATFORM=xcb "${as_user[@]}" "$program" "$file" >"$work/app.log" 2>&1 & ;;
    esac
    app_pid=$!
}

cpu_of() { local -a f; { read -r -a f <"/proc/$1/stat"; } 2>/dev/null || { echo -1; return; }; echo $((f[13] + f[14])); }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Until the program is at rest: at most 2 clock ticks of CPU time in a
# second (a caret's blink, timers). Fails when it is gone, took more than
# the memory allowed or did not rest within 4 minutes.
wait_rest() {
    local pid=$1 before after
    for _ in $(seq 240); do
        before=$(cpu_of "$pid")
        [[ $before -ge 0 ]] || { echo "gone" >>"$work/app.log"; return 1; }
        for _ in 1 2 3 4 5; do
            sleep 0.2
            (($(rss_kib "$pid") <= max_rss_gib * 1048576)) || { echo "over ${max_rss_gib} GiB" >>"$work/app.log"; return 1; }
        done
        after=$(cpu_of "$pid")
        [[ $after -ge 0 ]] || return 1
        ((after - before <= 2)) && return 0
    done
    echo "not at rest in 4 minutes" >>"$work/app.log"
    return 1
}

stop_program() {
    kill "$app_pid" 2>/dev/null || true
    sleep 0.3
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}

# One program on one case, on a display of its own: its figures in ns, one
# a line, into $3.
measure() {
    local program=$1 case=$2 out=$3 file window=
    file=$(case_file "$case")
    # A fresh home each time: a program ended by a signal may leave a
    # record of unsaved edits or a session that its next start would offer.
    rm -rf "$work/home" && cp -a "$work/home-warm-$(name_of "$program")" "$work/home"
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
    export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state
    start_xvfb 1280x900x24 "$work/xvfb.log" || return 1
    cat "$work/$file" >/dev/null
    start_program "$program" "$work/$file"
    for _ in $(seq 1200); do
        window=$(xdotool search --onlyvisible --pid "$app_pid" --name "$file" 2>/dev/null | head -1 || true)
        [[ -n $window ]] && break
        kill -0 "$app_pid" 2>/dev/null || break
        (($(rss_kib "$app_pid") <= max_rss_gib * 1048576)) || break
        sleep 0.2
    done
    if [[ -z $window ]] || ! wait_rest "$app_pid"; then
        echo "latency: $(name_of "$program") showed no window at rest for $file: $(tail -n 3 "$work/app.log" | tr '\n' ' ')" >&2
        stop_program
        return 1
    fi
    xdotool windowsize "$window" 1000 700 windowmove "$window" 0 0
    sleep 1
    xdotool mousemove --window "$window" 400 300 click 1
    [[ $case == *-end ]] && xdotool key ctrl+End
    if [[ $case == find-* ]]; then
        xdotool key ctrl+f
        sleep 1
        xdotool type --delay 50 fox
        sleep 1
        xdotool mousemove --window "$window" 400 300 click 1
    fi
    # Until what the open and the moves left to do is done.
    wait_rest "$app_pid" || { stop_program; return 1; }
    "$probe" "$window" "$keys" | sed -n 's/^ns //p' >"$out" || true
    stop_program
}

# A first start of each program in an empty home builds its caches (kate's
# service cache, fonts, icons) and answers its first-run questions; every
# measured start gets a copy of the home it left.
for p in "${programs[@]}"; do
    rm -rf "$work/home" && mkdir -p "$work/home" && chown nobody:nogroup "$work/home"
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
    export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state
    [[ -f $work/warm.txt ]] || { echo warm >"$work/warm.txt" && chmod 644 "$work/warm.txt"; }
    start_xvfb 1280x900x24 "$work/xvfb.log"
    start_program "$p" "$work/warm.txt"
    sleep 3
    wait_rest "$app_pid" || true
    stop_program
    cp -a "$work/home" "$work/home-warm-$(name_of "$p")"
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
printf '| case |'; for p in "${programs[@]}"; do printf ' %s median / p95 ms |' "$(name_of "$p")"; done; echo
printf '|---|'; for _ in "${programs[@]}"; do printf -- '---:|'; done; echo
for c in "${cases[@]}"; do
    printf '| %s |' "$(case_label "$c")"
    ours=
    for p in "${programs[@]}"; do
        measure "$p" "$c" "$work/figures" || { printf ' - |'; [[ -z $ours ]] && ours=0; continue; }
        stats=$(python3 - "$work/figures" "$ours" <<'PY'
import sys
v = sorted(int(x) / 1e6 for x in open(sys.argv[1]) if x.strip() and int(x) >= 0)
if not v: print("- -"); sys.exit()
med = v[len(v) // 2]; p95 = v[min(len(v) - 1, len(v) * 95 // 100)]
ratio = f" ({med / float(sys.argv[2]):.2f} x)" if sys.argv[2] and float(sys.argv[2]) > 0 else ""
print(f"{med:.2f} {p95:.2f}{ratio}")
PY
)
        read -r med p95 rest <<<"$stats"
        [[ -z $ours ]] && ours=$med
        printf ' %s / %s%s |' "$med" "$p95" "${rest:+ $rest}"
    done
    echo
done
echo
echo "$keys keys a case, programs in turn, each start on a display of its own; ratio = the peer's median / Quorvent's;"
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores;" \
    "$(for p in kate featherpad gedit mousepad; do dpkg-query -W -f='${Package} ${Version}  ' "$p" 2>/dev/null || true; done)"
