#!/usr/bin/env bash
# The whole test suite: installs what it needs (scripts/install-deps.sh tests,
# the Windows tool chain included, since the Windows suite runs under CTest),
# builds, and runs every test through CTest (unit, stand-ins, page in
# Chromium, the real program under Xvfb, the Windows code under Wine). Ends
# with CTest's summary.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVO_BUILD_DIR:-$here/build}"

"$here/scripts/install-deps.sh" tests
"$here/scripts/build.sh"

export LANGUAGE=en_US LANG=C.UTF-8
cd "$build"
ctest --output-on-failure --timeout 900 -j"${TARVO_TEST_JOBS:-2}" "$@"
