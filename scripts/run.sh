#!/usr/bin/env bash
# Builds the editor and starts it: on the file given, or on a demo file with
# two named streams made in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh" run
# A new folder is configured without the tests, whose packages this command
# does not install; a folder the test command set up keeps them.
options=()
[[ -f $build/CMakeCache.txt ]] || options=(-DQUORVENT_BUILD_TESTS=OFF)
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" --target quorvent -j"$(nproc)"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: built $build/quorvent; it needs a desktop (DISPLAY or WAYLAND_DISPLAY) to show its window" >&2
  exit 1
fi

if [[ $# -gt 0 ]]; then
  exec "$build/quorvent" "$@"
fi

demo="$build/demo/quorvent-demo.txt"
mkdir -p "$(dirname "$demo")"
printf 'Quorvent は、ひとつのファイルの全てのデータストリームを並べて編集するエディタです。\r\nこのページはファイルの本文です。上のタブで名前付きストリームに切り替えられます。\r\n' >"$demo"
# Lines short enough for the window: long lines are not wrapped at start.
if setfattr -n user.about -v $'名前付きストリームはファイルに付いた別のデータです。\nLinux ではユーザー拡張属性、NTFS では代替データストリーム\nとして保存されます。\n' "$demo" 2>/dev/null; then
  setfattr -n user.howto -v $'ストリーム(S) メニューで追加・削除、Ctrl+F6 で次のストリーム、\nCtrl+S で保存します。表示(V) メニューの折り返し(W) で長い行を\n折り返し、16進表示(H) でページのバイトを16進で見られます。\n' "$demo"
else
  echo "run: this volume keeps no user extended attributes; the demo opens without named streams" >&2
fi
exec "$build/quorvent" "$demo"
