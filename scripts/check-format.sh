#!/usr/bin/env bash
# Checks that our own C++ sources (src, tests, bench, fuzz) are laid out as
# .clang-format says, and names every file that is not.
# Usage: check-format.sh          check; exit status 1 when a file differs
#        check-format.sh --fix    format those files in place
# Environment: CLANG_FORMAT (default clang-format; Debian 12 has version 14,
# and other versions may lay out a few constructs differently).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
  { echo "check-format: $clang_format is not installed (install-deps.sh ci brings it)" >&2; exit 2; }

mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)

if [[ ${1:-} == --fix ]]; then
  "$clang_format" -i --style=file "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

differ=()
for f in "${files[@]}"; do
  "$clang_format" --style=file "$f" | cmp -s - "$f" || differ+=("$f")
done
if [[ ${#differ[@]} -gt 0 ]]; then
  printf 'check-format: not formatted: %s\n' "${differ[@]}" >&2
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ; ./scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
