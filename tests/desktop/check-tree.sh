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
expected+=("share/man/man1/quorvent.1.gz" "share/doc/quorvent/copyright" "share/doc/quorvent/changelog.gz")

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

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$base/share/man/man1/quorvent.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || bad "the manual page has warnings: $warnings"
zcat "$base/share/man/man1/quorvent.1.gz" | grep -q '^\.SH OPTIONS' || bad "the manual page has no OPTIONS"

[[ $fail -eq 0 ]] && echo "check-tree: all checks passed"
exit $fail
