#!/usr/bin/env bash
# Mounts (up) and removes (down) the real volumes the tests run on, under DIR.
#
#   testbed.sh up DIR     make and mount every volume it can; DIR/status says
#                         "<name> ok" or "<name> missing: <reason>" per volume
#   testbed.sh down DIR   unmount, detach and remove all of it, in any state
#
# Needs root, /dev/fuse and a free loop device; without them each volume is
# reported missing and up still succeeds, except under CI=true, where a
# missing volume is a failure.
set -u

VOLUMES=(local ntfs-windows ntfs-xattr ntfs-ro ntfs-full ext4-full exfat ramfs tmpfs)

usage() {
    echo "usage: $0 up|down DIR" >&2
    exit 2
}

[[ $# -eq 2 ]] || usage
ACTION=$1
[[ -n "$2" ]] || usage
# The mount table holds absolute paths: a relative DIR would match none of
# them, and down would then find nothing to unmount.
DIR=$(realpath -m -- "$2")
[[ "$DIR" != "/" ]] || usage
IMAGES="$DIR/images"
LOOPS="$DIR/loops"
STATUS="$DIR/status"

# Read from the mount table rather than by stat, which a fuse mount whose
# daemon died answers with "Transport endpoint is not connected".
is_mounted() {
    # The table writes a space as \040; ENVIRON keeps awk from unescaping it.
    TESTBED_DIR_SOUGHT=${1// /\\040} awk '$2 == ENVIRON["TESTBED_DIR_SOUGHT"] { found = 1 } END { exit !found }' /proc/self/mounts
}

unmount() {
    local dir=$1
    local tries=0
    # A folder may hold several mounts stacked on each other; each round
    # takes off the top one.
    while is_mounted "$dir" && ((tries < 40)); do
        # fuse mounts answer fusermount as well, but umount works for all as root.
        umount -- "$dir" 2>/dev/null || fusermount -u -- "$dir" 2>/dev/null ||
            umount -l -- "$dir" 2>/dev/null || fusermount -uz -- "$dir" 2>/dev/null
        # ntfs-3g may take a moment to let go after the lazy path.
        is_mounted "$dir" && sleep 0.1
        tries=$((tries + 1))
    done
    if is_mounted "$dir"; then
        echo "testbed: could not unmount $dir" >&2
        return 1
    fi
}

down() {
    local failed=0 name loop image
    [[ -d "$DIR" ]] || return 0
    for name in "${VOLUMES[@]}"; do
        unmount "$DIR/$name" || failed=1
    done
    if [[ -f "$LOOPS" ]]; then
        while read -r loop; do
            [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null
        done <"$LOOPS"
        rm -f -- "$LOOPS"
    fi
    # A loop device set up by a run that died before it wrote LOOPS.
    if [[ -d "$IMAGES" ]]; then
        for image in "$IMAGES"/*.img; do
            [[ -e "$image" ]] || continue
            while read -r loop; do
                [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null
            done < <(losetup -j "$image" -O NAME -n 2>/dev/null)
        done
        rm -rf -- "$IMAGES"
    fi
    for name in "${VOLUMES[@]}"; do
        # Never remove through a mount that is still there.
        if [[ -e "$DIR/$name" ]] && ! is_mounted "$DIR/$name"; then
            rm -rf --one-file-system -- "${DIR:?}/$name"
        fi
    done
    rm -f -- "$STATUS"
    rmdir -- "$DIR" 2>/dev/null
    return $failed
}

# --- up ---------------------------------------------------------------------

REASON=""

say() {
    # One line per volume, on the terminal and in the status file.
    echo "testbed: $*"
    echo "$*" >>"$STATUS"
}

need_tool() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            REASON="$tool not installed"
            return 1
        fi
    done
}

need_root() {
    if [[ $(id -u) -ne 0 ]]; then
        REASON="needs root to mount"
        return 1
    fi
}

need_fuse() {
    need_root || return 1
    if [[ ! -c /dev/fuse ]] || ! { : <>/dev/fuse; } 2>/dev/null; then
        REASON="/dev/fuse is not available"
        return 1
    fi
}

# Runs a command, keeping the first line of its error output as the reason.
run() {
    local out
    if ! out=$("$@" 2>&1); then
        REASON="$1: $(echo "$out" | grep -v '^\s*$' | head -n1)"
        [[ "$REASON" == "$1: " ]] && REASON="$1 failed"
        return 1
    fi
}

# Attributes in the user. namespace must work where the tests expect them.
probe_user_xattrs() {
    local probe="$1/.testbed-probe"
    : >"$probe" || { REASON="cannot write in $1"; return 1; }
    if ! setfattr -n user.testbed -v 1 "$probe" 2>/dev/null; then
        REASON="no user extended attributes on $1"
        rm -f -- "$probe"
        return 1
    fi
    rm -f -- "$probe"
}

IMAGE=""

make_image() {  # name size; sets IMAGE
    IMAGE="$IMAGES/$1.img"
    rm -f -- "$IMAGE"
    truncate -s "$2" "$IMAGE" 2>/dev/null || { REASON="cannot make $IMAGE"; return 1; }
}

vol_local() {
    need_tool setfattr || return 1
    mkdir -p "$DIR/local" && probe_user_xattrs "$DIR/local"
}

vol_ntfs() {  # name size options
    local name=$1
    need_fuse && need_tool mkntfs ntfs-3g || return 1
    make_image "$name" "$2" || return 1
    run mkntfs -F -Q -q "$IMAGE" || return 1
    mkdir -p "$DIR/$name"
    run ntfs-3g ${3:+-o "$3"} "$IMAGE" "$DIR/$name"
}

vol_ntfs_windows() { vol_ntfs ntfs-windows 32M streams_interface=windows; }

vol_ntfs_xattr() {
    vol_ntfs ntfs-xattr 32M "" && probe_user_xattrs "$DIR/ntfs-xattr"
}

# Prepared writable, then mounted read-only: a file with one stream to read.
vol_ntfs_ro() {
    local mnt="$DIR/ntfs-ro"
    vol_ntfs ntfs-ro 4M streams_interface=windows || return 1
    if ! { printf 'read only\n' >"$mnt/ro.txt" && printf 'one\n' >"$mnt/ro.txt:one"; } 2>/dev/null; then
        REASON="cannot prepare ro.txt"
        return 1
    fi
    unmount "$mnt" || { REASON="cannot unmount $mnt to remount it"; return 1; }
    run ntfs-3g -o ro,streams_interface=windows "$IMAGES/ntfs-ro.img" "$mnt"
}

# Small enough to fill in a moment.
vol_ntfs_full() { vol_ntfs ntfs-full 3M streams_interface=windows; }

# A real ext4 on a loop device with no blocks held back for root, so that
# root's writes run out of space as a user's do.
vol_ext4_full() {
    need_root && need_tool mkfs.ext4 losetup || return 1
    make_image ext4-full 8M || return 1
    run mkfs.ext4 -q -F -m 0 "$IMAGE" || return 1
    mkdir -p "$DIR/ext4-full"
    run mount -o loop "$IMAGE" "$DIR/ext4-full"
}

vol_exfat() {
    local loop
    need_fuse && need_tool mkfs.exfat mount.exfat-fuse losetup || return 1
    make_image exfat 16M || return 1
    run mkfs.exfat "$IMAGE" || return 1
    # exfat-fuse wants a block device, not an image file.
    if ! loop=$(losetup -f --show "$IMAGE" 2>&1); then
        REASON="losetup: $(echo "$loop" | head -n1)"
        return 1
    fi
    echo "$loop" >>"$LOOPS"
    mkdir -p "$DIR/exfat"
    run mount.exfat-fuse "$loop" "$DIR/exfat"
}

vol_ramfs() {
    need_root || return 1
    mkdir -p "$DIR/ramfs"
    run mount -t ramfs ramfs "$DIR/ramfs"
}

vol_tmpfs() {
    need_root && need_tool setfattr || return 1
    mkdir -p "$DIR/tmpfs"
    run mount -t tmpfs -o size=512M tmpfs "$DIR/tmpfs" && probe_user_xattrs "$DIR/tmpfs"
}

up() {
    local name missing=0
    down || return 1
    mkdir -p "$DIR" "$IMAGES" || return 1
    : >"$STATUS"
    for name in "${VOLUMES[@]}"; do
        REASON=""
        if "vol_${name//-/_}"; then
            say "$name ok"
        else
            say "$name missing: ${REASON:-unknown failure}"
            missing=1
        fi
    done
    if [[ $missing -ne 0 && "${CI:-}" == "true" ]]; then
        echo "testbed: volumes are missing and CI=true" >&2
        return 1
    fi
    return 0
}

case "$ACTION" in
up)
    # Whatever stops up half-way leaves nothing mounted behind.
    trap 'down; exit 130' INT TERM HUP
    if ! up; then
        down
        exit 1
    fi
    trap - INT TERM HUP
    ;;
down)
    down
    ;;
*)
    usage
    ;;
esac
