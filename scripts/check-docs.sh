#!/usr/bin/env bash
# Checks that docs/architecture.md names every source file under src/ in the
# section of its layer, and names no file that is gone. A section belongs to
# the layer its "## " heading mentions (src/core, src/platform, src/app); a
# file counts as named when the first cell of a table row there gives its
# path below the layer in backquotes, `x.h/.cpp` naming both files.
# Usage: check-docs.sh   (exit status 1 and the files at fault on failure)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
doc=docs/architecture.md

# "layer/path" for every file the document names.
named=$(awk '
  /^## / {
    layer = ""
    if (match($0, /src\/[a-z]+/)) layer = substr($0, RSTART + 4, RLENGTH - 4)
    next
  }
  layer != "" && /^\|/ {
    split($0, cells, "|")
    cell = cells[2]
    while (match(cell, /`[^`]+`/)) {
      token = substr(cell, RSTART + 1, RLENGTH - 2)
      cell = substr(cell, RSTART + RLENGTH)
      if (token !~ /\.(h|cpp)(\/\.(h|cpp))?$/) continue
      n = split(token, parts, /\/\./)
      print layer "/" parts[1]
      stem = parts[1]
      sub(/\.[a-z]+$/, "", stem)
      for (i = 2; i <= n; ++i) print layer "/" stem "." parts[i]
    }
  }
' "$doc" | LC_ALL=C sort -u)

present=$(cd src && find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | LC_ALL=C sort)

missing=$(LC_ALL=C comm -23 <(echo "$present") <(echo "$named"))
stale=$(LC_ALL=C comm -13 <(echo "$present") <(echo "$named"))
status=0
if [[ -n $missing ]]; then
  sed 's|^|check-docs: not named in its layer'"'"'s section of '"$doc"': src/|' <<<"$missing" >&2
  status=1
fi
if [[ -n $stale ]]; then
  sed 's|^|check-docs: '"$doc"' names a file that is not there: src/|' <<<"$stale" >&2
  status=1
fi
[[ $status -eq 0 ]] && echo "check-docs: $doc names all $(wc -l <<<"$present") source files under src/"
exit $status
