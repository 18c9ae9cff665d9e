#!/usr/bin/env bash
# Fonts that common desktop programs bring in (Noto Sans Mono, Noto CJK,
# Liberation, Droid Sans Fallback, FreeFont), unpacked into DIR without
# installing them, and a fontconfig file that adds them to the machine's own.
# Prints that file's path: with FONTCONFIG_FILE set to it, the tests run
# under the fonts of a typical desktop while the machine's stay as they are.
# Usage: desktop-fonts.sh DIR
set -euo pipefail
dir=${1:?usage: desktop-fonts.sh DIR}
packages=(fonts-noto-mono fonts-noto-cjk fonts-liberation2 fonts-droid-fallback fonts-freefont-ttf)

mkdir -p "$dir/debs" "$dir/root"
dir=$(cd "$dir" && pwd)
updated=no
for p in "${packages[@]}"; do
  compgen -G "$dir/debs/${p}_*.deb" >/dev/null && continue
  until (cd "$dir/debs" && apt-get download -q "$p" >&2); do
    # The package lists may be missing or old where nothing was installed
    # for a while: read them once, as root, and try again.
    if [[ $updated == no && $(id -u) -eq 0 ]]; then
      apt-get update -q >&2
      updated=yes
    else
      echo "desktop-fonts: cannot download $p (apt-get update first?)" >&2
      exit 1
    fi
  done
done
for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
# The packages' fontconfig rules are links into /usr/share; here they point
# into the unpacked tree, as they would where the packages were installed.
for link in "$dir"/root/etc/fonts/conf.d/*; do
  [[ -L $link ]] || continue
  target=$(readlink "$link")
  [[ $target == /* && $target != "$dir/root/"* ]] && ln -sfn "$dir/root$target" "$link"
done

cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <dir>$dir/root/usr/share/fonts</dir>
  <include ignore_missing="yes">$dir/root/etc/fonts/conf.d</include>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
EOF
FONTCONFIG_FILE="$dir/fonts.conf" fc-cache "$dir/root/usr/share/fonts" >&2
for family in "Noto Sans Mono" "Noto Sans CJK JP" "Liberation Mono"; do
  FONTCONFIG_FILE="$dir/fonts.conf" fc-list "$family" | grep -q . || {
    echo "desktop-fonts: fontconfig does not see $family" >&2
    exit 1
  }
done
echo "$dir/fonts.conf"
