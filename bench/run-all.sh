#!/usr/bin/env bash
# Every benchmark of the program in one table (figures only, no pass/fail):
#   bench/shell-bench.js    second launch hand-over, bridge round trip, cold start
#                           and idle memory against a bare page (side by side); cold start
#                           with 100 open journal entries, and with a busy shop's journal
#                           (100,000 closed entries, 3 open; to the paints and to ready
#                           for a payment), against an empty journal
#   bench/idle-bench.js     hidden in the tray, signed in: memory (PSS, USS), CPU time and
#                           wake-ups against the bare page started --hidden (side by side)
#   bench/paying-bench.js   app_info while a payment waits, cancel to end of payment
#   bench/wait-bench.js     charge link to amount painted and to payment at the terminal,
#                           first and later links, slow billing / slow terminal greeting,
#                           and from a page left to rest hidden (discarded); a charge of
#                           100,000 line items beside an ordinary one; link to payment at
#                           the terminal with a busy shop's journal against an empty one
#   bench_timeout_cancel    cancel to end of payment at the binding
#   bench_list_ports        list_ports on 64 ports and 256 stored devices
#   bench_journal_write     the sale journal in SQLite against the JSON file of earlier
#                           versions, in the temporary folder: begin and update with their
#                           commit (median, p99), a settle of 103 open entries, start-up
#                           with 10,000 closed entries
#   bench_journal_scale     the journal at a busy shop's size: 100,000 closed entries
#                           against an empty journal, side by side: the settle with
#                           nothing open and with 3 open, the refund's tie (owner_of),
#                           the journal's part before the terminal is asked, the day's
#                           list and the journal's own start (open + prepare, on the
#                           pool). The program's start and the time from a link to the
#                           terminal being asked, whole, with the same journal, are
#                           shell-bench.js's and wait-bench.js's
#   bench_reconcile_latency the terminal's last sale + verdict after a failed payment
# Usage: bench/run-all.sh [build folder]   (default: build/, or $TARVO_BUILD_DIR)
# Builds the benchmark targets first; runs under Xvfb of its own.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${TARVO_BUILD_DIR:-$here/build}}" && pwd)"
cd "$here"

cmake --build "$build" -j"$(nproc)" --target tarvo-pos tarvo-bench-bare-page tarvo-devservice \
  terminal_sim PPPagSeguro BTSerial tarvo-e2e-x11-window bench_timeout_cancel bench_list_ports \
  bench_journal_write bench_journal_scale bench_reconcile_latency >/dev/null

export TARVO_POS_BIN="$build/bin/tarvo-pos"
export TARVO_BENCH_BARE="$build/bin/tarvo-bench-bare-page"
export TARVO_E2E_X11_WINDOW="$build/tests/e2e/tarvo-e2e-x11-window"
export TARVO_DEVSERVICE_BIN="$build/tools/devservice/tarvo-devservice"
export TARVO_TERMINAL_SIM_BIN="$build/tools/terminal-sim/tarvo-terminal-sim"
export TARVO_SDK_SIM_DIR="$build/sdk-sim"
export TARVO_BENCH_JOURNAL_SCALE="$build/tests/bench_journal/bench_journal_scale"

rows="$(mktemp)"
logs="$(mktemp -d)"
trap 'rm -rf "$rows" "$logs"' EXIT
status=0

echo "running bench/shell-bench.js (a few minutes)…" >&2
if node bench/shell-bench.js >"$logs/shell.txt" 2>"$logs/shell.err"; then
  # Its table: "measure  value  unit  target", columns two or more spaces apart.
  sed -n '2,$p' "$logs/shell.txt" | sed -E 's/ {2,}/\t/g' >>"$rows"
else
  echo "shell-bench failed:" >&2; cat "$logs/shell.err" >&2; status=1
fi

echo "running bench/paying-bench.js…" >&2
if node bench/paying-bench.js >"$logs/paying.txt" 2>"$logs/paying.err"; then
  cat "$logs/paying.txt" >>"$rows"
else
  echo "paying-bench failed:" >&2; cat "$logs/paying.err" >&2; status=1
fi

echo "running bench/wait-bench.js (a few minutes)…" >&2
if node bench/wait-bench.js >"$logs/wait.txt" 2>"$logs/wait.err"; then
  cat "$logs/wait.txt" >>"$rows"
else
  echo "wait-bench failed:" >&2; cat "$logs/wait.err" >&2; status=1
fi

echo "running bench/idle-bench.js (about 12 minutes)…" >&2
if node bench/idle-bench.js >"$logs/idle.txt" 2>"$logs/idle.err"; then
  cat "$logs/idle.txt" >>"$rows"
  # The threads that woke more than once a minute, for the reader.
  grep -A50 'more than once a minute' "$logs/idle.err" >&2 || true
else
  echo "idle-bench failed:" >&2; cat "$logs/idle.err" >&2; status=1
fi

echo "running bench_timeout_cancel…" >&2
cancel="$(find "$build" -name bench_timeout_cancel -type f -perm -u+x | head -1)"
if "$cancel" 8 >"$logs/cancel.txt" 2>"$logs/cancel.err"; then
  # "runs N  mean X s  max Y s  (target <= 1.200 s)"
  awk '/^runs/ { printf "cancel_terminal to end of payment, binding (mean of %s)\t%s\ts\n", $2, $4;
                 printf "cancel_terminal to end of payment, binding (max)\t%s\ts\t<= 1.2\n", $7 }' \
    "$logs/cancel.txt" >>"$rows"
else
  echo "bench_timeout_cancel failed:" >&2; cat "$logs/cancel.err" >&2; status=1
fi

echo "running bench_list_ports…" >&2
ports="$(find "$build" -name bench_list_ports -type f -perm -u+x | head -1)"
if "$ports" 200 >"$logs/ports.txt" 2>"$logs/ports.err"; then
  # "list_ports: 64 ports, 256 stored devices, 200 runs: median X ms, max Y ms ..."
  sed -nE 's/^list_ports: ([0-9]+) ports, ([0-9]+) stored devices, [0-9]+ runs: median ([0-9.]+) ms.*/list_ports, \1 ports x \2 stored devices (median)\t\3\tms\t<= 5/p' \
    "$logs/ports.txt" >>"$rows"
else
  echo "bench_list_ports failed:" >&2; cat "$logs/ports.err" >&2; status=1
fi

echo "running bench_journal_write…" >&2
journal="$(find "$build" -name bench_journal_write -type f -perm -u+x | head -1)"
if "$journal" 300 >"$logs/journal.txt" 2>"$logs/journal.err"; then
  # Its rows: "measure<TAB>value<TAB>unit", the SQLite version first.
  cat "$logs/journal.txt" >>"$rows"
else
  echo "bench_journal_write failed:" >&2; cat "$logs/journal.err" >&2; status=1
fi

echo "running bench_journal_scale (about a minute)…" >&2
scale="$(find "$build" -name bench_journal_scale -type f -perm -u+x | head -1)"
if "$scale" >"$logs/scale.txt" 2>"$logs/scale.err"; then
  # Its rows: "measure<TAB>value<TAB>unit<TAB>target".
  cat "$logs/scale.txt" >>"$rows"
else
  echo "bench_journal_scale failed:" >&2; cat "$logs/scale.err" >&2; status=1
fi

echo "running bench_reconcile_latency…" >&2
reconcile="$(find "$build" -name bench_reconcile_latency -type f -perm -u+x | head -1)"
if "$reconcile" 20 >"$logs/reconcile.txt" 2>"$logs/reconcile.err"; then
  # "rounds N  median X ms  max Y ms  with journal write: median X ms  max Y ms  (target ...)"
  awk '/^rounds/ {
    printf "reconcile after a failed payment: last sale + verdict (median of %s)\t%s\tms\n", $2, $4;
    printf "reconcile after a failed payment: last sale + verdict (max)\t%s\tms\t<= 1000\n", $7;
    printf "reconcile after a failed payment: with its journal write (max)\t%s\tms\t<= 1000\n", $16 }' \
    "$logs/reconcile.txt" >>"$rows"
else
  echo "bench_reconcile_latency failed:" >&2; cat "$logs/reconcile.err" >&2; status=1
fi

echo
{
  printf 'measure\tvalue\tunit\ttarget\n'
  cat "$rows"
} | column -t -s $'\t'
exit "$status"
