#!/usr/bin/env bash
# Builds the .deb in the given build folder, installs it, checks its files,
# runs the installed program and opens a link with xdg-open, then removes the
# package whatever happened.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "the package test needs root (dpkg -i)"; exit 1; }
if dpkg-query -W -f='${Status}' tarvo-pos 2>/dev/null | grep -q "install ok installed"; then
  echo "tarvo-pos is already installed here; not touching it"; exit 1
fi

installed=0
remove() {
  if [ "$installed" = 1 ]; then
    echo "== removing the package"
    dpkg -P tarvo-pos >/dev/null || echo "dpkg -P failed"
  fi
}
trap remove EXIT

echo "== cpack -G DEB in $build"
out="$(mktemp -d)"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb="$(ls "$out"/tarvo-pos_*.deb)"
echo "   $deb"
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/   \1:/p'

echo "== dpkg -i"
installed=1
if ! dpkg -i "$deb" >"$out/dpkg.log" 2>&1; then
  echo "   missing dependencies: apt-get -f install"
  DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq >>"$out/dpkg.log" 2>&1 || {
    cat "$out/dpkg.log"; exit 1; }
fi
dpkg-query -W -f='${Status}\n' tarvo-pos | grep -q "install ok installed"

echo "== files"
fail=0
check() { if eval "$2"; then echo "   ok   $1"; else echo "   FAIL $1"; fail=1; fi; }
check "/usr/bin/tarvo-pos links to the program" \
  '[ -L /usr/bin/tarvo-pos ] && [ "$(readlink -f /usr/bin/tarvo-pos)" = /usr/lib/tarvo-pos/tarvo-pos ] && [ -x /usr/lib/tarvo-pos/tarvo-pos ]'
check "the window and network modules beside it" \
  '[ -f /usr/lib/tarvo-pos/tarvo-pos-ui.so ] && [ -f /usr/lib/tarvo-pos/tarvo-pos-net.so ]'
check "the SDK folder with its README" '[ -d /usr/lib/tarvo-pos/plugpag ] && [ -s /usr/lib/tarvo-pos/plugpag/README ]'
desktop=/usr/share/applications/br.com.tarvo.billingpos.desktop
check "desktop entry claims the scheme" "grep -qx 'MimeType=x-scheme-handler/tarvo-billing;' $desktop"
check "desktop entry starts the program with the address" "grep -qx 'Exec=/usr/bin/tarvo-pos %u' $desktop"
check "desktop entry is valid" "desktop-file-validate $desktop"
for size in 16 32 48 64 128 256; do
  check "icon ${size}x${size}" "[ -s /usr/share/icons/hicolor/${size}x${size}/apps/tarvo-pos.png ]"
done
check "every shared library resolves" "! ldd /usr/lib/tarvo-pos/tarvo-pos /usr/lib/tarvo-pos/tarvo-pos-ui.so /usr/lib/tarvo-pos/tarvo-pos-net.so | grep -q 'not found'"
[ "$fail" = 0 ] || exit 1

echo "== the installed program, reached through xdg-open"
TARVO_POS_BIN=/usr/bin/tarvo-pos node --test --test-concurrency=1 "$here/installed.test.js"
echo "== done"
