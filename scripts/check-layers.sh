#!/usr/bin/env bash
# Checks that no layer reaches up: src/core includes nothing from platform/,
# app/ or Qt, src/platform nothing from app/ or Qt, and neither links Qt.
# Usage: check-layers.sh   (exit status 1 and the offending lines on failure)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

qt='<Q[A-Za-z]*>|<Qt[A-Za-z]*/|<q[a-z]+\.h>'
status=0

# layer, then what it must not include (an extended regular expression
# matched against what follows #include)
forbid() {
  local layer=$1 pattern=$2
  if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*($pattern)" "src/$layer"; then
    echo "check-layers: src/$layer includes from a layer above it (lines above)" >&2
    status=1
  fi
  if grep -nE 'Qt[0-9]?::|find_package\(Qt' "src/$layer/CMakeLists.txt"; then
    echo "check-layers: src/$layer links Qt (lines above)" >&2
    status=1
  fi
}

forbid core "\"(platform|app)/|<(platform|app)/|$qt"
forbid platform "\"app/|<app/|$qt"

[[ $status -eq 0 ]] && echo "check-layers: core and platform include nothing from above"
exit $status
