#!/usr/bin/env bash
# Builds the Debian package with CPack (its Depends worked out by
# dpkg-shlibdeps), unpacks it into a temporary root, checks the files there,
# and runs lintian on it, which must find no error or warning. The package
# is left in BUILD/package/.
# Usage: package.sh   (QUORVENT_BUILD_DIR picks the build folder; by
# default build-package, a Release build without the tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVENT_BUILD_DIR:-$root/build-package}

"$root/scripts/install-deps.sh" package
# Debian's own compiler and linker flags, hardening included (fortified
# functions, stack protector, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
flags=(-DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags")
if [[ -z ${QUORVENT_BUILD_DIR:-} ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVENT_BUILD_TESTS=OFF "${flags[@]}" >/dev/null
else
  cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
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
for needed in libqt6widgets6 libc6 qt6-translations-l10n libuchardet0 "fonts-ipafont-gothic | fonts-japanese-gothic"; do
  [[ $depends == *"$needed"* ]] || { echo "package: Depends lacks $needed: $depends" >&2; exit 1; }
done
doubled=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[[ -z $doubled ]] || { echo "package: Depends names twice: $doubled" >&2; exit 1; }

id=$(grep -o 'set(QUORVENT_APP_ID [^)]*' "$root/CMakeLists.txt" | cut -d' ' -f2)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
bash "$root/tests/desktop/check-tree.sh" "$unpacked" /usr "$id"

echo "package: lintian"
lintian --fail-on warning --display-info "$deb"
echo "package: lintian reports no error and no warning"
