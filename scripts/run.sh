#!/usr/bin/env bash
# The one-command demo on a fresh Debian 12 machine: installs what the demo
# uses (scripts/install-deps.sh demo: no Chromium, clang, MinGW or Wine),
# builds the program and the stand-ins (not the tests), starts the stand-in
# accounts and billing service and a simulated card terminal, and starts
# Tarvo Billing POS pointed at them.
#
#   scripts/run.sh            with $DISPLAY: the window; quit from the tray
#                             without: the whole scenario headless under Xvfb
#
# Set TARVO_SKIP_SETUP=1 to skip installing and building (an existing build in
# ${TARVO_BUILD_DIR:-build}).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVO_BUILD_DIR:-$here/build}"
export TARVO_BUILD_DIR="$build"
# The program (with its window and network modules), the stand-in service, the
# simulated terminal with the SDK stand-ins, and the X11 tool the headless
# demo asks for the tray's owner.
demo_targets=(tarvo-pos tarvo-devservice terminal_sim PPPagSeguro BTSerial tarvo-e2e-x11-window)

if [ "${TARVO_SKIP_SETUP:-0}" != 1 ]; then
  echo "[demo] installing what the demo uses (scripts/install-deps.sh demo)"
  "$here/scripts/install-deps.sh" demo
  echo "[demo] building the program and the stand-ins into $build (scripts/build.sh)"
  "$here/scripts/build.sh" "${demo_targets[@]}"
fi

need() {
  if [ ! -e "$2" ]; then
    echo "[demo] $1 is missing: $2 (build first, or unset TARVO_SKIP_SETUP)" >&2
    exit 1
  fi
}
export TARVO_POS_BIN="$build/bin/tarvo-pos"
export TARVO_DEVSERVICE_BIN="$build/tools/devservice/tarvo-devservice"
export TARVO_TERMINAL_SIM_BIN="$build/tools/terminal-sim/tarvo-terminal-sim"
export TARVO_SDK_SIM_DIR="$build/sdk-sim"
export TARVO_E2E_X11_WINDOW="$build/tests/e2e/tarvo-e2e-x11-window"
need "the program" "$TARVO_POS_BIN"
need "the stand-in service" "$TARVO_DEVSERVICE_BIN"
need "the simulated terminal" "$TARVO_TERMINAL_SIM_BIN"
need "the SDK stand-in" "$TARVO_SDK_SIM_DIR/libPPPagSeguro.so"
if [ -z "${DISPLAY:-}" ]; then
  need "the X11 test tool" "$TARVO_E2E_X11_WINDOW"
fi

# The demo stops everything it started itself (by process id), also on
# Ctrl-C; here only the demo itself needs passing the signal on.
cd "$here"
node scripts/demo.js &
demo=$!
trap 'kill -TERM "$demo" 2>/dev/null || true' INT TERM HUP
status=0
wait "$demo" || status=$?
# A signal interrupts the first wait: wait for the clean-up to finish.
if kill -0 "$demo" 2>/dev/null; then wait "$demo" || status=$?; fi
exit "$status"
