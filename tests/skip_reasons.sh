#!/usr/bin/env bash
# Prints each test that the last ctest run in BUILD skipped, with the reason the test gave: ctest
# itself shows only "(Skipped)". Reads BUILD/Testing/Temporary/LastTest.log.
# Usage: tests/skip_reasons.sh [BUILD]  (BUILD: build by default)
set -euo pipefail
log=${1:-build}/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "no test log at $log: run ctest first"; exit 1; }
# GoogleTest writes "FILE:LINE: Skipped", the reason's lines, then "[  SKIPPED ] TEST (N ms)". The
# other tests that may skip say why in their names.
awk '
  / Test: / { test = $NF }
  /: Skipped$/ { reason = ""; collecting = 1; next }
  collecting && /^\[  SKIPPED \]/ { print test ": " reason; collecting = 0; next }
  collecting { reason = reason (reason == "" ? "" : " | ") $0 }
' "$log"
