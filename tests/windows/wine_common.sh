# shellcheck shell=bash
# Sourced by the scripts that run Windows code under Wine: the tools they
# check for, the Japanese prefix and the NTFS image mapped as drive N:.
# They use $wine and $work, which the caller sets first.

# all_found TOOL...: every one of them is there (command -v with several
# names succeeds when any one is).
all_found() {
  local tool
  for tool; do command -v "$tool" >/dev/null || return 1; done
}

# japanese_prefix: Wine takes its code page from the Unix locale, and
# ja_JP.UTF-8 makes the system code page 932, as on a Japanese Windows. The
# locale is compiled into $work, so the machine needs none set up. Then a
# prefix of its own, $work/prefix, where no Mono or Gecko installer is
# offered (nothing here uses .NET or HTML).
japanese_prefix() {
  mkdir -p "$work/locale"
  localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8"
  export LOCPATH="$work/locale" LANG=ja_JP.UTF-8
  unset LC_ALL LANGUAGE
  local variable
  for variable in $(compgen -e); do
    [[ $variable == LC_* ]] && unset "$variable"
  done
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" wineboot --init >"$work/wineboot.log" 2>&1
}

# ntfs_drive IMAGE MOUNT SIZE: a new NTFS image of SIZE, mounted by ntfs-3g
# with Windows stream names (streams_interface=windows) and mapped as drive
# N: of the prefix, so "N:\file:name" reaches the volume's own streams.
ntfs_drive() {
  truncate -s "$3" "$1"
  # (mkntfs says at length that an image file has no disk geometry.)
  mkntfs -F -Q -q "$1" 2>"$work/mkntfs.log" || { cat "$work/mkntfs.log"; return 1; }
  mkdir -p "$2"
  ntfs-3g -o streams_interface=windows "$1" "$2"
  ln -s "$2" "$WINEPREFIX/dosdevices/n:"
}

# unmount_ntfs MOUNT: ntfs-3g may take a moment to let go once the prefix's
# processes are gone; fails when the volume stays mounted.
unmount_ntfs() {
  local _
  for _ in $(seq 50); do
    umount "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
