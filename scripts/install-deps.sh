#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping those already present. Usage: install-deps.sh [run|test|bench|package|ci|windows]
# (ci is everything .ci/run needs: test, package and windows, and the tools
# of its sanitizer, valgrind and fuzzing stages).
set -euo pipefail

what=${1:-test}
# uchardet finds the character code of a stream that has no BOM. Debian's
# QScintilla library stays for -DQUORVENT_QSCINTILLA=system and for the
# Windows tool chain, which builds the version it names.
packages=(build-essential cmake pkg-config qt6-base-dev libqscintilla2-qt6-dev libuchardet-dev qt6-translations-l10n fonts-ipafont-gothic attr)
if [[ $what != run && $what != windows ]]; then
  packages+=(libgtest-dev ntfs-3g exfat-fuse exfatprogs fuse3 xvfb xauth xdotool xclip imagemagick util-linux)
  packages+=(desktop-file-utils appstream x11-utils man-db locales)
  # Japanese typed through a real input method: ibus and its Anthy engine,
  # a Python program. Qt's ibus plugin comes with libqt6gui6.
  packages+=(ibus ibus-anthy python3-gi)
  # A screen reader's view of the pages: a session bus, the AT-SPI bus and
  # its Python bindings.
  packages+=(dbus-daemon at-spi2-core gir1.2-atspi-2.0)
fi
if [[ $what == bench ]]; then
  # The key-latency bench's X client: XTest to type, DAMAGE to see.
  packages+=(libxtst-dev libxdamage-dev)
  # The peers the black-box benches time beside us (bench/peers.sh,
  # bench/latency.sh): ordinary Debian text editors.
  packages+=(kate featherpad gedit mousepad)
fi
if [[ $what == package || $what == ci ]]; then
  packages+=(dpkg-dev file lintian)
fi
if [[ $what == ci ]]; then
  packages+=(g++-mingw-w64-x86-64 clang libclang-rt-14-dev clang-format valgrind)
fi

# CI runs the Windows stages too, from this one install.
if [[ $what == windows || $what == ci ]]; then
  # The Windows program: MinGW-w64 (its POSIX-thread compilers), Debian's Qt
  # and QScintilla sources (apt-get source unpacks with dpkg-source), the
  # host's Qt tools, the icon made by ImageMagick, the installer by NSIS, and
  # the test under Wine on Xvfb in a Japanese locale it compiles itself.
  packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix ninja-build dpkg-dev qt6-base-dev-tools)
  packages+=(imagemagick nsis wine64 xvfb xauth xdotool locales)
  # The backend's own tests: GoogleTest's sources, built for Windows, and
  # the NTFS image they run on, mounted by ntfs-3g and read back by ntfscat.
  packages+=(googletest ntfs-3g fuse3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
