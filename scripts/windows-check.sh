#!/usr/bin/env bash
# Checks the Windows client's code on Linux: every source the Windows build compiles is
# type-checked by Debian's MinGW-w64 compiler against Qt's headers as a Windows compile sees them,
# the resource script is compiled, and the plain Win32 units (src/platform/win32_*.h: the Job
# Object, the Run key, the helpers' output pipe, the channel's peer check, the zone mark) are built
# for Windows and tested under Wine (tests/windows). docs/windows.md says what this proves and what it
# cannot. Called by scripts/test.sh; installs what it needs on a fresh Debian machine. Prints each
# file that fails and exits non-zero when anything does.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64

cxx=x86_64-w64-mingw32-g++-posix
jobs=2
check_dir=$(realpath -m build/mingw)
unit_dir=$(realpath -m build/win32-unit)
# Built only where the client is not a Windows program (see src/CMakeLists.txt).
not_on_windows=(src/platform/process/child_output_pipes.cpp src/platform/process/process_group_posix.cpp)
started=$SECONDS
status=0

# --- Every source, type-checked for Windows --------------------------------------------------------

# build_config.h as a release build generates it: the project configured with its defaults.
cmake -S . -B "$check_dir/config" -DBUILD_TESTING=OFF >/dev/null
# nlohmann-json and libarchive's two headers (portable ones, with their own Windows branches) from
# Debian's include folder, without the rest of it: Linux's own headers there would stand in for
# MinGW's.
mkdir -p "$check_dir/include" "$check_dir/logs"
ln -sfn /usr/include/nlohmann "$check_dir/include/nlohmann"
ln -sfn /usr/include/archive.h "$check_dir/include/archive.h"
ln -sfn /usr/include/archive_entry.h "$check_dir/include/archive_entry.h"

multiarch=$(g++ -print-multiarch)
qt_headers=/usr/include/$multiarch/qt6
qt_mkspec=/usr/lib/$multiarch/qt6/mkspecs/win32-g++
# What Qt's win32-g++ build gives a program that uses it (mkspecs/common/g++-win32.conf), the
# project's deprecation cut-off and the warnings tessivo_layer asks of GCC. Kept in a response file,
# so that one file is checked again by hand with: x86_64-w64-mingw32-g++-posix @build/mingw/flags FILE
flags=(-fsyntax-only -std=c++23 -mthreads -Wall -Wextra -Werror=deprecated-declarations
  -DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1
  -DQT_DISABLE_DEPRECATED_UP_TO=0x060800 -DQT_DISABLE_DEPRECATED_BEFORE=0x060800
  -I"$PWD/src" -I"$check_dir/config/src/generated" -isystem "$check_dir/include"
  -isystem "$qt_mkspec" -isystem "$qt_headers")
for module in Core Gui Widgets Network WebEngineCore WebEngineWidgets WebChannel; do
  flags+=(-isystem "$qt_headers/Qt$module" "-DQT_${module^^}_LIB")
done
printf "'%s'\n" "${flags[@]}" >"$check_dir/flags"

mapfile -t sources < <(find src -name '*.cpp' | sort | grep -vxF -f <(printf '%s\n' "${not_on_windows[@]}"))
rm -f "$check_dir"/logs/*
export cxx check_dir
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  log="$check_dir/logs/${0//\//_}.log"
  "$cxx" @"$check_dir/flags" "$0" >"$log" 2>&1 || touch "$log.failed"'

failed=()
for source in "${sources[@]}"; do
  log="$check_dir/logs/${source//\//_}.log"
  if [ -e "$log.failed" ]; then
    failed+=("$source")
    echo "FAIL $source (for Windows):"
    cat "$log"
  elif [ -s "$log" ]; then
    echo "Warnings in $source (for Windows):"
    cat "$log"
  fi
done
echo "Windows type check: ${#sources[@]} sources, ${#failed[@]} failed, $((SECONDS - started)) s"
[ ${#failed[@]} -eq 0 ] || status=1

# --- The resource script ------------------------------------------------------------------------------

# Filled in as src/CMakeLists.txt fills it in, with the configured project's version.
version() { sed -n "s/^CMAKE_PROJECT_VERSION$1:STATIC=//p" "$check_dir/config/CMakeCache.txt"; }
rc=$(<src/app/tessivo.rc.in)
rc=${rc//@TESSIVO_ICON_FILE@/$PWD/icons/icon.ico}
for part in "" _MAJOR _MINOR _PATCH; do rc=${rc//@PROJECT_VERSION$part@/$(version "$part")}; done
if unfilled=$(grep -o '@[A-Za-z0-9_]*@' <<<"$rc"); then
  echo "FAIL src/app/tessivo.rc.in: this check does not fill in $(tr '\n' ' ' <<<"$unfilled")"
  status=1
else
  printf '%s\n' "$rc" >"$check_dir/tessivo.rc"
  x86_64-w64-mingw32-windres "$check_dir/tessivo.rc" -O coff -o "$check_dir/tessivo.res.o" ||
    { echo "FAIL src/app/tessivo.rc.in (windres)"; status=1; }
fi

# --- The Win32 units under Wine --------------------------------------------------------------------

unit_started=$SECONDS
mkdir -p "$unit_dir"
"$cxx" -std=c++23 -municode -static -O1 -Wall -Wextra -DUNICODE -D_UNICODE -Isrc \
  tests/windows/tst_win32_job.cpp src/platform/process/win32_job.cpp -o "$unit_dir/tst_win32_job.exe" ||
  { echo "FAIL tests/windows/tst_win32_job.cpp (build)"; exit 1; }
"$cxx" -std=c++23 -municode -static -O1 -Wall -Wextra -DUNICODE -D_UNICODE -Isrc \
  tests/windows/tst_win32_run_key.cpp src/platform/desktop/win32_run_key.cpp -o "$unit_dir/tst_win32_run_key.exe" ||
  { echo "FAIL tests/windows/tst_win32_run_key.cpp (build)"; exit 1; }
# The helpers' output pipe, the single-instance channel's peer check and the downloads' zone mark.
for room_unit in process/output_pipe desktop/user files/zone_mark; do
  room=${room_unit%/*} unit=${room_unit#*/}
  "$cxx" -std=c++23 -municode -static -O1 -Wall -Wextra -DUNICODE -D_UNICODE -Isrc \
    "tests/windows/tst_win32_$unit.cpp" "src/platform/$room/win32_$unit.cpp" -o "$unit_dir/tst_win32_$unit.exe" ||
    { echo "FAIL tests/windows/tst_win32_$unit.cpp (build)"; exit 1; }
done

# Debian's wine64 package keeps its launcher in /usr/lib/wine; the wine package would add one to
# the PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# A prefix of this build's own, made without a display and without offering the Mono and Gecko
# installers, which nothing here needs.
export WINEPREFIX="$unit_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Whatever this prefix still runs, including a test's leftovers, ends with the script.
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  boot_started=$SECONDS
  "$wine" wineboot --init >"$unit_dir/wineboot.log" 2>&1 ||
    { cat "$unit_dir/wineboot.log"; echo "FAIL wineboot"; exit 1; }
  echo "Wine prefix made in $((SECONDS - boot_started)) s"
fi
# The test bounds its own waits; this bounds a hang of Wine itself.
timeout 300 "$wine" "$unit_dir/tst_win32_job.exe" || { echo "FAIL tests/windows/tst_win32_job.cpp (under Wine)"; status=1; }
timeout 300 "$wine" "$unit_dir/tst_win32_run_key.exe" ||
  { echo "FAIL tests/windows/tst_win32_run_key.cpp (under Wine)"; status=1; }
for unit in output_pipe user zone_mark; do
  timeout 300 "$wine" "$unit_dir/tst_win32_$unit.exe" ||
    { echo "FAIL tests/windows/tst_win32_$unit.cpp (under Wine)"; status=1; }
done
echo "Win32 units under Wine: $((SECONDS - unit_started)) s"

echo "Windows check: done after $((SECONDS - started)) s"
exit $status
