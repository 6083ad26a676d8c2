#!/usr/bin/env bash
# Runs a Windows test program under wine for ctest (the cross build's test emulator). Its output
# goes through a file: wine services and the desktop that a program starts live on after it,
# and had they inherited ctest's pipes, ctest would wait for them instead of the program.
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/zerivo-wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
exit "$rc"
