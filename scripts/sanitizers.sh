#!/usr/bin/env bash
# Builds the Qt-free code and its tests with the runtime checkers and runs
# the unit and tools suites under them:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (any finding is fatal)
#   tsan  ThreadSanitizer
#
#   scripts/sanitizers.sh [asan|tsan|all] [extra ctest arguments...]
#
# Build folders: build-asan and build-tsan next to this repository's
# sources (override the parent with SANITIZER_BUILD_ROOT). Exit status is
# non-zero when any build or test fails.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
root="${SANITIZER_BUILD_ROOT:-$here}"
which="${1:-all}"
shift || true
jobs="${JOBS:-2}"

# Findings stop the test that made them and carry a stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

run_one() {
  local name="$1" flags="$2"
  local dir="$root/build-$name"
  echo "== $name: configure ($dir)"
  mkdir -p "$dir"
  cmake -S "$here" -B "$dir" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DTARVO_BUILD_SHELL=OFF \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" >"$dir/sanitizer-configure.log" 2>&1 \
    || { cat "$dir/sanitizer-configure.log"; return 1; }
  echo "== $name: build"
  cmake --build "$dir" -j"$jobs" >"$dir/sanitizer-build.log" 2>&1 \
    || { tail -n 60 "$dir/sanitizer-build.log"; return 1; }
  echo "== $name: ctest -L 'unit|tools'"
  # The stand-in's relocation check is about the ordinary build: instrumented,
  # the sanitizer's interceptor takes the place of the ioctl import.
  (cd "$dir" && ctest -L 'unit|tools' -E '^terminal_sim_imports_through_got$' \
     --output-on-failure --timeout 900 "$@")
}

common="-fno-omit-frame-pointer -g -O1"
status=0
case "$which" in
  asan|all)
    run_one asan "$common -fsanitize=address,undefined -fno-sanitize-recover=all" "$@" || status=1
    ;;&
  tsan|all)
    run_one tsan "$common -fsanitize=thread" "$@" || status=1
    ;;
  asan) ;;
  *) echo "usage: $0 [asan|tsan|all] [ctest arguments...]" >&2; exit 2 ;;
esac
exit "$status"
