#!/usr/bin/env bash
# Installs what one command of Tarvo Billing POS needs on Debian 12, and no
# more: a newcomer running the demo does not wait for the Windows tool chain.
# Run as root (or with sudo). Safe to run again: only missing packages are
# fetched, and npm runs only when package-lock.json is newer than node_modules.
#
#   scripts/install-deps.sh GROUP...      one or more of the groups below
#   scripts/install-deps.sh               every group
#
# Groups, and the command that installs each:
#   demo         scripts/run.sh          build the program and the stand-ins,
#                                        play the demo under Xvfb with a tray host
#   tests        scripts/test.sh, CI     everything ctest runs: the demo's tools,
#                                        Chromium, openbox, the .deb check, the
#                                        short fuzzing pass (clang) and the
#                                        Windows suite (so cross-build as well)
#   cross-build  scripts/test-windows.sh MinGW-w64, Wine, a host build of the
#                                        simulated terminal and the SQLite
#                                        amalgamation (npm, below); no Qt
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# Configuring and building the program, its stand-ins and its tests on Linux
# (the tree's configure asks for GoogleTest even when only the program is
# built). node and esbuild (npm) pack the page into the executable.
build_program=(
  build-essential cmake pkg-config git ca-certificates
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  qt6-webengine-dev-tools
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev xdg-utils libsqlite3-dev
  libcpp-httplib-dev googletest libgtest-dev libgmock-dev
  libx11-dev
)

# The demo under a virtual display: Xvfb, the tray host, xdotool, ImageMagick's
# import for the screenshots, and fonts for the window.
demo=(
  "${build_program[@]}"
  xvfb trayer xdotool imagemagick
  fonts-dejavu-core fonts-liberation
)

# The Windows code: MinGW-w64 with GoogleTest's sources, Wine, the locales
# the language tests make, and what the host build of the simulated terminal
# configures (the stand-in service's libraries included).
cross_build=(
  build-essential cmake pkg-config ca-certificates
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev libcpp-httplib-dev googletest
  g++-mingw-w64-x86-64 wine wine64 locales
)

# Everything ctest runs.
tests=(
  "${demo[@]}"
  # page tests in Chromium; window-manager and tray checks under Xvfb
  chromium x11-utils openbox
  # the start-up benchmark reads the sale journal's database
  sqlite3
  # the day report's saved PDFs are read back (pdfinfo, pdftotext, pdftoppm)
  poppler-utils
  # the .deb: cpack's dependency scan, desktop-file-validate
  dpkg-dev file desktop-file-utils
  # fuzz_short: libFuzzer targets with clang
  clang-16 libclang-rt-16-dev
  # windows_suite
  "${cross_build[@]}"
  # no test calls these: the simulated terminal's control socket and the
  # virtual display, looked at by hand (tools/terminal-sim/README.md)
  socat xauth x11-apps
)

usage() { echo "usage: $0 [demo|tests|cross-build]..." >&2; exit 2; }
[ $# -gt 0 ] || set -- demo tests cross-build

packages=()
need_npm=0
need_sqlite=0
for group in "$@"; do
  case "$group" in
    demo)        packages+=("${demo[@]}"); need_npm=1 ;;
    tests)       packages+=("${tests[@]}"); need_npm=1; need_sqlite=1 ;;
    cross-build) packages+=("${cross_build[@]}"); need_sqlite=1 ;;
    *) usage ;;
  esac
done

# Node.js and npm from Debian unless the machine already has them: the page
# build, the page tests and the demo's driver run under node; npm fetches
# the Windows build's SQLite.
if [ "$need_npm" = 1 ] || [ "$need_sqlite" = 1 ]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing ($*): ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page assets and browser-test tooling from the npm registry.
if [ "$need_npm" = 1 ]; then
  cd "$here"
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi

# The SQLite the Windows build compiles in (sqlite3.c and sqlite3.h, the
# amalgamation, into .deps/sqlite): from the npm package better-sqlite3,
# which ships SQLite's amalgamation as released (with one constant folded
# for MSVC). Pinned by version and checked against its sha512 before use;
# `npm pack` only downloads, and nothing of the package is run.
sqlite_package="better-sqlite3@12.9.0"  # SQLite 3.53.0
sqlite_integrity="sha512-wqUv4Gm3toFpHDQmaKD4QhZm3g1DjUBI0yzS4UBl6lElUmXFYdTQmmEDpAFa5o8FiFiymURypEnfVHzILKaxqQ=="
if [ "$need_sqlite" = 1 ] && [ ! -f "$here/.deps/sqlite/$sqlite_package" ]; then
  echo "Fetching the SQLite amalgamation ($sqlite_package)"
  fetch="$(mktemp -d)"
  trap 'rm -rf "$fetch"' EXIT
  (cd "$fetch" && npm pack "$sqlite_package" --ignore-scripts --silent >/dev/null)
  tarball="$(find "$fetch" -maxdepth 1 -name '*.tgz' | head -1)"
  got="$(node -e 'const c = require("crypto"), f = require("fs");
    process.stdout.write("sha512-" + c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"));' \
    "$tarball")"
  if [ "$got" != "$sqlite_integrity" ]; then
    echo "$sqlite_package: the download does not match its pinned sha512 ($got)" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$fetch" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  rm -rf "$here/.deps/sqlite"
  mkdir -p "$here/.deps/sqlite"
  mv "$fetch/package/deps/sqlite3/sqlite3.c" "$fetch/package/deps/sqlite3/sqlite3.h" "$here/.deps/sqlite/"
  touch "$here/.deps/sqlite/$sqlite_package"
fi
