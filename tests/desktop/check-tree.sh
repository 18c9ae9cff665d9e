#!/usr/bin/env bash
# Checks an installed tree: every file the desktop needs is there, with the
# right modes, and the menu entry, the metainfo and the manual page pass
# their validators.
# Usage: check-tree.sh ROOT PREFIX APP_ID   (files are under ROOT/PREFIX)
set -euo pipefail
root=$1
prefix=$2
id=$3
base="$root$prefix"
fail=0
bad() { echo "check-tree: $*"; fail=1; }

for tool in desktop-file-validate appstreamcli man identify localedef; do
  command -v "$tool" >/dev/null || { echo "check-tree: $tool is missing"; exit 1; }
done

expected=(
  "bin/quorvent"
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
expected+=("share/man/man1/quorvent.1.gz" "share/man/ja/man1/quorvent.1.gz")
expected+=("share/doc/quorvent/copyright" "share/doc/quorvent/changelog.gz")

actual=$(cd "$base" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
  bad "the installed files differ from the list:"
  diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /' || true
fi
echo "check-tree: installed under $base:"
echo "$actual" | sed 's/^/  /'

[[ -x $base/bin/quorvent ]] || bad "bin/quorvent is not executable"
while IFS= read -r f; do
  [[ $f == bin/quorvent ]] && continue
  mode=$(stat -c %a "$base/$f")
  [[ $mode == 644 ]] || bad "$f has mode $mode, not 644"
done <<<"$actual"

for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h' "$base/share/icons/hicolor/${s}x${s}/apps/$id.png")
  [[ $got == "${s}x${s}" ]] || bad "the ${s}x${s} icon is $got"
done

desktop="$base/share/applications/$id.desktop"
desktop-file-validate "$desktop" || bad "desktop-file-validate failed"
for key in Name 'Name\[ja\]' GenericName Comment 'Comment\[ja\]' Exec Icon Terminal Categories MimeType StartupWMClass; do
  grep -q "^$key=" "$desktop" || bad "the desktop entry has no $key"
done
grep -qx "Icon=$id" "$desktop" || bad "the desktop entry's icon is not $id"
grep -qx "Exec=quorvent %f" "$desktop" || bad "the desktop entry's Exec is not 'quorvent %f'"

appstreamcli validate --no-net "$base/share/metainfo/$id.metainfo.xml" || bad "appstreamcli validate failed"

# Each manual as man shows it. The English one holds nothing but ASCII, so
# the POSIX locale and a UTF-8 one see the same text: man-db keeps one
# formatted copy of a page for every locale, whichever formatted it first.
# Then by name, as a user asks for it: the English page in the POSIX locale,
# the Japanese one in ja_JP.UTF-8 (compiled here, the machine's locales left
# as they are) and with -L ja. No troff warning, no line past the width,
# the menus' names there.
english=$base/share/man/man1/quorvent.1.gz
japanese=$base/share/man/ja/man1/quorvent.1.gz
work=$(mktemp -d)
# LOCALE PAGE -> the text on stdout, troff's warnings in $work/warnings
render() {
  env -i PATH="$PATH" LC_ALL="$1" MANWIDTH=80 man --warnings -l "$2" 2>"$work/warnings"
}
# NAME TEXT WORD...: no warnings, nothing past 80 columns, every WORD there
check_text() {
  local name=$1 text=$2 widest
  shift 2
  [[ -s $work/warnings ]] && bad "$name has warnings: $(head -5 "$work/warnings")"
  widest=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 wc -L)
  [[ $widest -le 80 ]] || bad "$name has a line $widest columns wide"
  for word in "$@"; do
    grep -qF -- "$word" <<<"$text" || bad "$name lacks '$word'"
  done
  return 0
}
menus=(OPTIONS "File menu (Fairu(F))" "Exit (Shuryo(X))" "(Saiyomikomi)" "-h, --help")
posix_text=$(render C "$english")
check_text "the English manual in the POSIX locale" "$posix_text" "${menus[@]}"
LC_ALL=C grep -q '[^ -~]' <<<"$posix_text" && bad "the English manual in the POSIX locale has bytes that are not ASCII"
grep -qE '\(\)|""|\("' <<<"$posix_text" && bad "the English manual in the POSIX locale has empty quotes or brackets"
utf8_text=$(render C.UTF-8 "$english")
check_text "the English manual in C.UTF-8" "$utf8_text" "${menus[@]}"
[[ $posix_text == "$utf8_text" ]] || bad "the English manual reads differently in C and C.UTF-8: $(diff <(echo "$posix_text") <(echo "$utf8_text") | head -4)"
check_text "the Japanese manual in C.UTF-8" "$(render C.UTF-8 "$japanese")" オプション "ファイル(F) メニュー" 終了状態 "再読み込み で" "-h, --help"

by_name() {  # man's own choice of page in the installed tree: ENV... -- ARG...
  local settings=()
  while [[ $1 != -- ]]; do settings+=("$1"); shift; done
  shift
  env -i PATH="$PATH" MANPATH="$base/share/man" MANWIDTH=80 "${settings[@]}" man --warnings "$@" quorvent 2>"$work/warnings"
}
check_text "man quorvent in the POSIX locale" "$(by_name --)" "User Commands" "File menu (Fairu(F))"
check_text "man -L ja quorvent in C.UTF-8" "$(by_name LC_ALL=C.UTF-8 -- -L ja)" ユーザーコマンド "ファイル(F) メニュー"
if localedef -i ja_JP -f UTF-8 "$work/ja_JP.UTF-8" 2>"$work/localedef"; then
  check_text "man quorvent in ja_JP.UTF-8" "$(by_name LOCPATH="$work" LANG=ja_JP.UTF-8 --)" ユーザーコマンド "ファイル(F) メニュー"
else
  bad "cannot compile the locale ja_JP.UTF-8 (Debian's locales): $(head -2 "$work/localedef")"
fi
rm -rf "$work"

[[ $fail -eq 0 ]] && echo "check-tree: all checks passed"
exit $fail
