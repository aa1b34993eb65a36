#!/usr/bin/env bash
# Configures and builds into build/ (or $TARVO_BUILD_DIR): everything, or only
# the targets named.
#
#   scripts/build.sh [target...]
#
# The configure output is shown (and kept in <build>/configure.log), so a
# missing package names itself.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVO_BUILD_DIR:-$here/build}"
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${TARVO_BUILD_TYPE:-RelWithDebInfo}" 2>&1 |
  tee "$build/configure.log"
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
