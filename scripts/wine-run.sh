#!/usr/bin/env bash
# Runs one Windows test executable under Wine. Wine's output goes to a file,
# never through a pipe (its services would inherit the pipe and hold it).
# Needs the environment of scripts/test-windows.sh (WINEPREFIX above all:
# never the user's ~/.wine).
set -u
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run: WINEPREFIX is not set; run the Windows tests through scripts/test-windows.sh" >&2
  exit 1
fi
exe="$1"; shift
out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
/usr/lib/wine/wine64 "$exe" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
