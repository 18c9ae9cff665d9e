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

for tool in desktop-file-validate appstreamcli man identify; do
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

# Each manual as man shows it: the English one in a UTF-8 locale and in the
# POSIX locale (ASCII, where its Japanese names give way to their English
# sense), the Japanese one in UTF-8; no troff warning, no line past the
# width, every name of the menus there.
english=$base/share/man/man1/quorvent.1.gz
japanese=$base/share/man/ja/man1/quorvent.1.gz
render() {  # LOCALE PAGE -> the text on stdout, troff's warnings in $work/warnings
  env -i PATH="$PATH" LC_ALL="$1" MANWIDTH=80 man --warnings -l "$2" 2>"$work/warnings"
}
work=$(mktemp -d)
check_page() {  # LOCALE PAGE WORD...
  local locale=$1 page=$2 text widest
  shift 2
  text=$(render "$locale" "$page")
  [[ -s $work/warnings ]] && bad "$page in $locale has warnings: $(head -5 "$work/warnings")"
  widest=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 wc -L)
  [[ $widest -le 80 ]] || bad "$page in $locale has a line $widest columns wide"
  for word in "$@"; do
    grep -qF -- "$word" <<<"$text" || bad "$page in $locale lacks '$word'"
  done
  if [[ $locale == C ]]; then
    LC_ALL=C grep -q '[^ -~]' <<<"$text" && bad "$page in $locale has bytes that are not ASCII"
    grep -qE '\(\)|""|\("' <<<"$text" && bad "$page in $locale has empty quotes or brackets"
  fi
  return 0
}
check_page C "$english" OPTIONS "File menu, on the command line" "Stream menu, and save" "-h, --help"
check_page C.UTF-8 "$english" OPTIONS "(ファイル(F))" "(再読み込み)" "(表示(V))"
check_page C.UTF-8 "$japanese" オプション "ファイル(F) メニュー" 終了状態 "再読み込み で" "-h, --help"
rm -rf "$work"

[[ $fail -eq 0 ]] && echo "check-tree: all checks passed"
exit $fail
