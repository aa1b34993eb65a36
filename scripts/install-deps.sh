#!/usr/bin/env bash
# Installs what building, running and testing Tarvo Billing POS needs on
# Debian 12. Run as root (or with sudo). Safe to run again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git ca-certificates
  # program
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  qt6-webengine-dev-tools
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev xdg-utils desktop-file-utils
  # stand-in services and tests
  libcpp-httplib-dev googletest libgtest-dev libgmock-dev
  chromium
  fonts-dejavu-core fonts-liberation
  xvfb xauth trayer xdotool imagemagick x11-apps x11-utils libx11-dev
  openbox
  # packaging
  dpkg-dev file
  # fuzzing and sanitizers
  clang-16 libclang-rt-16-dev
  # Windows code under MinGW and Wine
  g++-mingw-w64-x86-64 wine wine64 socat locales
)

# Node.js and npm from Debian unless the machine already has them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page assets and browser-test tooling from the npm registry.
cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
