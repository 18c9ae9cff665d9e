#!/usr/bin/env bash
# Builds the Windows tool chain the whole program is cross-built against:
# Qt 6 (Core, Gui, Widgets and the Windows platform plugin) and QScintilla
# for x86_64-w64-mingw32, from Debian's source packages of the versions the
# Linux build uses, with the host tools (moc, rcc, uic) from Debian's Qt.
#
# It runs once per machine and key (scripts/windows-cache.sh: the recipe and
# the Debian packages it is built from) into a cache folder outside the tree,
# and afterwards says the cache is there and does nothing. Its stamp records
# each step's wall and CPU time. Usage: build-windows-toolchain.sh [--rebuild]
#
#   QUORVENT_WINDOWS_CACHE  the cache folder (default /var/cache/quorvent-windows
#                           as root, else $XDG_CACHE_HOME/quorvent/windows)
#   QUORVENT_JOBS           parallel compile jobs (default: the number of CPUs)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/windows-cache.sh
source "$root/scripts/windows-cache.sh"
jobs=${QUORVENT_JOBS:-$(nproc)}

if [[ ${1:-} == --rebuild ]]; then
    rm -f "$QUORVENT_WINDOWS_STAMP"
elif [[ -n ${1:-} ]]; then
    echo "usage: $0 [--rebuild]" >&2
    exit 2
fi

if problem=$(QuorventWindowsCacheProblem); then
    echo "windows-toolchain: already built in $QUORVENT_WINDOWS_CACHE, reused:"
    cat "$QUORVENT_WINDOWS_STAMP"
    exit 0
fi
[[ -f $QUORVENT_WINDOWS_STAMP ]] && echo "windows-toolchain: $problem: building it again"
rm -f "$QUORVENT_WINDOWS_STAMP"

# The versions the Linux build uses, so both programs carry the same Qt and
# the same editor component.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
qsci_version=$(dpkg-query -W -f='${Version}' libqscintilla2-qt6-dev 2>/dev/null || true)
if [[ -z $qt_version || -z $qsci_version ]]; then
    echo "windows-toolchain: qt6-base-dev and libqscintilla2-qt6-dev must be installed" \
        "(./scripts/install-deps.sh windows); their versions are the ones built" >&2
    exit 2
fi
for tool in x86_64-w64-mingw32-g++-posix cmake ninja /usr/lib/qt6/libexec/moc; do
    command -v "$tool" >/dev/null || {
        echo "windows-toolchain: $tool missing (./scripts/install-deps.sh windows)" >&2
        exit 2
    }
done

echo "windows-toolchain: building Qt $qt_version and QScintilla $qsci_version for Windows"
echo "windows-toolchain: into $QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY with $jobs jobs;" \
    "this runs once per machine and key and is reused afterwards"
started=$(date +%s)
mkdir -p "$QUORVENT_WINDOWS_CACHE"
# The sources are shared by every key (their folders name their versions).
src="$QUORVENT_WINDOWS_CACHE/src"
prefix="$QUORVENT_WINDOWS_QT"
work="$QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY/build"
rm -rf "$prefix" "$work"
mkdir -p "$src" "$prefix" "$work"
# Each step's wall time and the CPU time of its processes, for the stamp:
# the CPU time is what a machine with fewer cores waits for.
phases="$work/phases"
Timed() {
    local TIMEFORMAT="  $1: %0R s, CPU %0U s user + %0S s system"
    shift
    { time "$@" 2>&3; } 3>&2 2>>"$phases"
}

# --- the sources: Debian's own source packages, patches applied -----------
# apt-get source needs a deb-src entry; Debian 12 images come without one.
if ! apt-get source --print-uris -q "qt6-base=$qt_version" >/dev/null 2>&1; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "windows-toolchain: no deb-src entry for bookworm main; add one (as root)" >&2
        exit 2
    fi
    echo "windows-toolchain: adding a deb-src entry for bookworm main"
    cat >/etc/apt/sources.list.d/quorvent-deb-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -q
fi
qt_src="$src/qt6-base-${qt_version%-*}"
qsci_src="$src/qscintilla2-${qsci_version%-*}"
(
    cd "$src"
    [[ -d $qt_src ]] || Timed "Qt's sources fetched and unpacked" apt-get source -q "qt6-base=$qt_version"
    [[ -d $qsci_src ]] || Timed "QScintilla's sources fetched and unpacked" apt-get source -q "qscintilla2=$qsci_version"
)

toolchain="$root/cmake/mingw-w64-x86_64-qt.cmake"

# --- Qt ----------------------------------------------------------------------
# Shared libraries, so the program ships as an .exe with Qt's DLLs beside it.
# Release, no examples, tests or benchmarks; the host tools (moc, rcc, uic)
# come from Debian's Qt (QT_HOST_PATH=/usr), none is built. Only what the
# program and QScintilla use is built; everything below is off:
#   sql, network, dbus, testlib, xml, concurrent, printsupport  modules the
#     program does not use;
#   opengl, dynamicgl, vulkan  Widgets paint with the raster engine, which
#     needs none of them (and GL under Wine would only add a way to fail);
#     Qt 6.4 leaves dynamicgl on with opengl off and then fails to compile
#     the platform plugin, so it is turned off by name;
#   direct2d  its platform plugin compiles the whole Windows plugin a second
#     time (a tenth of the build); the program uses the Windows plugin;
#     directwrite3 goes with it: Qt 6.4 builds the DirectWrite font
#     database (a choice the program never makes: -platform
#     windows:fontengine=directwrite) only with direct2d, yet the Windows
#     plugin refers to it whenever directwrite3 is on;
#   freetype  Windows draws text with its own font engines; FreeType would
#     only add its library and the offscreen plugin it brings;
#   zstd, icu, pkg_config, system libraries  nothing is taken from
#     the build machine: zlib, PCRE2, HarfBuzz, libpng come from Qt's own
#     3rdparty folder; Windows does the text encodings itself;
#   tabletevent  Debian's source package leaves out the Wintab header that
#     pen tablets need (src/3rdparty/wintab is not free enough for Debian);
#   jpeg, gif, ico image readers, Markdown, ODF and PDF writers, QMovie,
#     QPicture, the tray icon, shared memory, the extra calendars  nothing
#     in the program reads or writes those;
#   widgets it never shows: the graphics view (the largest part of Widgets
#     the program does not use), MDI areas, calendars, date editors, dials,
#     LCD numbers, wizards, column views, undo views and stacks, key
#     sequence editors, font combo boxes, text browsers, splash screens,
#     command-link buttons, syntax highlighters, data widget mappers, tool
#     boxes, the error message and colour dialogs.
# Kept though the program's own code does not name them: the session
# manager (how the window hears of a log-off), accessibility, the font
# dialog, list widgets (QScintilla's completion list), text edits (message
# boxes' details), style sheets.
qt_build="$work/qtbase"
qt_off=(
    sql network dbus testlib xml concurrent printsupport
    opengl dynamicgl vulkan direct2d directwrite3 freetype
    zstd icu pkg_config tabletevent
    system_zlib system_pcre2 system_harfbuzz system_png system_doubleconversion
    jpeg gif ico textmarkdownreader textmarkdownwriter textodfwriter pdf movie picture
    systemtrayicon sharedmemory systemsemaphore jalalicalendar hijricalendar islamiccivilcalendar
    graphicsview mdiarea calendarwidget datetimeedit dial lcdnumber wizard columnview
    undoview undostack undogroup undocommand keysequenceedit fontcombobox textbrowser splashscreen
    commandlinkbutton syntaxhighlighter datawidgetmapper toolbox errormessage colordialog
)
qt_features=()
for feature in "${qt_off[@]}"; do
    qt_features+=("-DFEATURE_$feature=OFF")
done
Timed "Qt configured" cmake -S "$qt_src" -B "$qt_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    "${qt_features[@]}"
Timed "Qt built" cmake --build "$qt_build" --parallel "$jobs"
Timed "Qt installed" cmake --install "$qt_build"

# --- QScintilla -------------------------------------------------------------
# Its own build is a qmake project; a small CMake file compiles the same
# sources with the same definitions against the Qt above.
qsci_build="$work/qscintilla"
Timed "QScintilla configured" cmake -S "$root/cmake/qscintilla-windows" -B "$qsci_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQSCINTILLA_SOURCE="$qsci_src"
Timed "QScintilla built" cmake --build "$qsci_build" --parallel "$jobs"
Timed "QScintilla installed" cmake --install "$qsci_build"

# --- Qt's Japanese texts ------------------------------------------------------
# The catalogue the Linux program loads, from Debian's qt6-translations-l10n
# (translations carry no code, so the host's file is the Windows one).
mkdir -p "$prefix/translations"
cp /usr/share/qt6/translations/qtbase_ja.qm "$prefix/translations/"

finished=$(date +%s)
# The compilers' CPU time, what a machine with fewer cores waits for.
# (times runs in this shell, where the build's processes were children.)
times >"$work/times"
cpu=$(sed -n 2p "$work/times")
# Ninja's logs say which targets the time went to; kept beside the stamp.
cp "$qt_build/.ninja_log" "$QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY/qtbase.ninja_log"
cp "$qsci_build/.ninja_log" "$QUORVENT_WINDOWS_CACHE/$QUORVENT_WINDOWS_KEY/qscintilla.ninja_log"
{
    echo "key $QUORVENT_WINDOWS_KEY"
    echo "qt6-base $qt_version, qscintilla2 $qsci_version, x86_64-w64-mingw32"
    echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $(((finished - started) / 60)) min $(((finished - started) % 60)) s with $jobs jobs on $(nproc) CPUs"
    echo "CPU time (user, system) of the build: $cpu"
    cat "$phases"
    echo "installed size $(du -sh "$prefix" | cut -f1) ($prefix), sources $(du -sh "$src" | cut -f1)"
} >"$QUORVENT_WINDOWS_STAMP.new"
rm -rf "$work"
mv "$QUORVENT_WINDOWS_STAMP.new" "$QUORVENT_WINDOWS_STAMP"
echo "windows-toolchain: done:"
cat "$QUORVENT_WINDOWS_STAMP"
