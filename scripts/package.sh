#!/usr/bin/env bash
# Builds the Debian package with CPack (its Depends worked out by
# dpkg-shlibdeps), unpacks it into a temporary root, checks the files there,
# and runs lintian on it. The package is left in BUILD/package/.
# Usage: package.sh   (QUORVENT_BUILD_DIR picks the build folder; by
# default build-package, a Release build without the tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build-package}

"$root/scripts/install-deps.sh" package
if [[ -z ${QUORVENT_BUILD_DIR:-} ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVENT_BUILD_TESTS=OFF >/dev/null
else
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)"

out="$build/package"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "package: CPack made no single .deb in $out" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Section | sed 's/^/  /'

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6widgets6 libc6 qt6-translations-l10n libqscintilla2-qt6-15 libuchardet0; do
  [[ $depends == *"$needed"* ]] || { echo "package: Depends lacks $needed: $depends" >&2; exit 1; }
done

id=$(grep -o 'set(QUORVENT_APP_ID [^)]*' "$root/CMakeLists.txt" | cut -d' ' -f2)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
bash "$root/tests/desktop/check-tree.sh" "$unpacked" /usr "$id"

echo "package: lintian"
lintian --fail-on error --display-info "$deb"
echo "package: lintian reports no error"
