#!/usr/bin/env bash
# Builds the Qt-free Windows code with MinGW-w64 and runs its tests under
# Wine, in a Wine prefix of its own under the build folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$build/wineboot.log" 2>&1 </dev/null || true
  wineserver -w
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >>"$build/wineboot.log" 2>&1 </dev/null || true
  wineserver -w
fi
wineserver -p >"$build/wineserver.log" 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cmake -S "$here" -B "$build/cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/cmake" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }
cd "$build/cmake"
ctest --output-on-failure --timeout 600
