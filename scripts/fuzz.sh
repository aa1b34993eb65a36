#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a number of inputs,
# starting from the seeds in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [runs] [target...]      runs defaults to 20000 (the CI size)
#
# Environment:
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz in the repository)
#   FUZZ_PARALLEL   how many targets run at once (default 1)
#   CLANGXX, CLANGC the compilers (default clang++-16 / clang-16, else clang++ / clang)
#
# Inputs the fuzzers find interesting are kept in <build>/corpus/<target>, so
# later runs start from them; a crashing input is written to
# <build>/artifacts/<target>-crash-* and makes the script fail.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-20000}"
shift || true
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
parallel="${FUZZ_PARALLEL:-1}"
all_targets=(charge_link auth_callback settings session_file token_answer token_payload
             result_record)
targets=("${@:-${all_targets[@]}}")

pick() { for c in "$@"; do command -v "$c" >/dev/null 2>&1 && { echo "$c"; return; }; done; }
cxx="${CLANGXX:-$(pick clang++-16 clang++-17 clang++-18 clang++)}"
cc="${CLANGC:-$(pick clang-16 clang-17 clang-18 clang)}"
[ -n "$cxx" ] || { echo "fuzz.sh: no clang++ found" >&2; exit 2; }

mkdir -p "$build"
echo "== configure ($build, $cxx)"
cmake -S "$here" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DTARVO_FUZZ=ON -DTARVO_BUILD_SHELL=OFF -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_TOOLS=OFF \
  >"$build/fuzz-configure.log" 2>&1 || { cat "$build/fuzz-configure.log"; exit 1; }
echo "== build"
cmake --build "$build" -j"${JOBS:-2}" --target "${targets[@]/#/fuzz_}" \
  >"$build/fuzz-build.log" 2>&1 || { tail -n 80 "$build/fuzz-build.log"; exit 1; }

# The record fuzzer needs room for every field after the message's start.
max_len() { [ "$1" = result_record ] && echo 1300 || echo 4096; }

run_target() {
  local t="$1"
  local work="$build/corpus/$t" log="$build/logs/$t.log" rc=0
  mkdir -p "$work" "$build/artifacts" "$build/logs"
  rm -f "$build/logs/$t.rc"
  # The settings target writes a real file per input: keep it in memory when
  # possible, a disk-backed /tmp flushes on every rewrite.
  local tmp="${TMPDIR:-/tmp}"
  [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
  TMPDIR="$tmp" "$build/fuzz/fuzz_$t" -runs="$runs" -max_len="$(max_len "$t")" -timeout=120 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$work" "$here/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

echo "== run ($runs inputs each, $parallel at a time)"
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$t" &
done
wait
for t in "${targets[@]}"; do
  if [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" = 0 ]; then result=ok; else result=FAILED; status=1; fi
  done_runs="$(grep -o 'Done [0-9]* runs' "$build/logs/$t.log" | tail -n1 | cut -d' ' -f2)"
  printf '%-14s %-7s %12s runs   log %s\n' "$t" "$result" "${done_runs:-?}" "$build/logs/$t.log"
  [ "$result" = ok ] || grep -m5 -E 'ERROR|property failed|Test unit written' "$build/logs/$t.log" || true
done
exit "$status"
