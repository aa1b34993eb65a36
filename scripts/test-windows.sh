#!/usr/bin/env bash
# Builds the Qt-free Windows code with MinGW-w64 and runs its tests under
# Wine, in a Wine prefix of its own under the build folder.
#
#   scripts/test-windows.sh [BUILD_DIR] [extra ctest arguments...]
#
# The simulated card terminal is a Linux program: this script starts one per
# scenario on a pseudo-terminal, maps each to a COM port of the prefix
# (HKLM\Software\Wine\Ports, read at the next wineserver start) and tells the
# tests the port names through TARVO_WIN_TEST_COM_* variables. Set
# TARVO_TERMINAL_SIM to a built tarvo-terminal-sim to skip building one here.
# It first installs what it uses (scripts/install-deps.sh cross-build: MinGW-w64,
# Wine, no Qt); set TARVO_SKIP_SETUP=1 to skip that.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-windows}"
shift $(( $# > 0 ? 1 : 0 ))
mkdir -p "$build"
build="$(cd "$build" && pwd)"
started=$(date +%s)

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
run="$build/run"
rm -rf "$run"
mkdir -p "$run"

sim_pids=()
cleanup() {
  # Wine first: the Linux ends of the serial lines close only after it is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { echo "windows: [$(( $(date +%s) - started )) s] $*"; }

# 0. The tool chain (a quick check once installed).
if [ "${TARVO_SKIP_SETUP:-0}" != 1 ]; then
  "$here/scripts/install-deps.sh" cross-build
fi

# 1. The prefix (about 10 s the first time).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix"
  wineboot -i >"$build/wineboot.log" 2>&1 </dev/null || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { say "wineboot made no prefix"; cat "$build/wineboot.log"; exit 1; }
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >>"$build/wineboot.log" 2>&1 </dev/null
  wineserver -w
fi
# Temporary folders of earlier runs (a DLL kept loaded cannot be deleted in-run).
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/tarvo-* \
       "$WINEPREFIX"/drive_c/users/*/Temp/tarvo-* 2>/dev/null || true

# 2. Locales for the language-flag tests: Wine reports a UI language only for
#    a locale that exists.
export LOCPATH="$build/locales"
for loc in pt_BR en_US; do
  if [ ! -d "$LOCPATH/$loc.UTF-8" ]; then
    mkdir -p "$LOCPATH"
    localedef -i "$loc" -f UTF-8 "$LOCPATH/$loc.UTF-8" >"$build/localedef.log" 2>&1 ||
      { cat "$build/localedef.log"; exit 1; }
  fi
done

# 3. The cross build.
say "building with MinGW-w64"
cmake -S "$here" -B "$build/cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/cmake" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }

# 4. The simulated terminal, built for Linux when none is handed in.
sim="${TARVO_TERMINAL_SIM:-}"
if [ -z "$sim" ]; then
  # Its own CMake target, in a host build of the tools only.
  say "building the simulated terminal"
  cmake -S "$here" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_SHELL=OFF \
    -DTARVO_BUILD_TESTS=OFF >"$build/host-configure.log" 2>&1 ||
    { cat "$build/host-configure.log"; exit 1; }
  cmake --build "$build/host" --target terminal_sim -j"$(nproc)" >"$build/host-build.log" 2>&1 ||
    { tail -50 "$build/host-build.log"; exit 1; }
  sim="$build/host/tools/terminal-sim/tarvo-terminal-sim"
fi

[ -x "$sim" ] || { say "no simulated terminal at $sim"; exit 1; }

# 5. One simulator per scenario, each on its own COM port. They end with this
#    script (parent-death signal) even if it is killed outright.
pdeath=()
command -v setpriv >/dev/null && pdeath=(setpriv --pdeathsig TERM)
wineserver -p >"$build/wineserver.log" 2>&1 </dev/null
ports=()
start_sim() {  # COM variable scenario [args...]
  local com="$1" variable="$2" scenario="$3"
  shift 3
  "${pdeath[@]}" "$sim" --scenario "$scenario" "$@" >"$run/$com.port" 2>"$run/$com.log" </dev/null &
  sim_pids+=($!)
  local tries=0
  until [ -s "$run/$com.port" ]; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || { say "the simulated terminal did not start"; cat "$run/$com.log"; exit 1; }
    sleep 0.1
  done
  local pts
  pts="$(head -n 1 "$run/$com.port")"
  wine reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "/dev/$pts" /f >>"$run/reg.log" 2>&1 </dev/null ||
    { cat "$run/reg.log"; exit 1; }
  export "$variable=$com"
  ports+=("$com")
}
start_sim COM5 TARVO_WIN_TEST_COM_SLOW slow --delay-ms 2500
start_sim COM6 TARVO_WIN_TEST_COM_NO_ANSWER no-answer
start_sim COM7 TARVO_WIN_TEST_COM_PARTIAL partial
export TARVO_WIN_TEST_COM_PORTS
TARVO_WIN_TEST_COM_PORTS="$(IFS=,; echo "${ports[*]}")"
# The port mappings are read when the server starts.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p >>"$build/wineserver.log" 2>&1 </dev/null

# 6. The tests. A Wine failure is a test failure.
say "running the tests under Wine"
cd "$build/cmake"
status=0
ctest --output-on-failure --no-tests=error --timeout 600 "$@" || status=$?
say "done"
exit $status
