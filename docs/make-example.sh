#!/bin/sh
# Remakes the example page (example.htm) from example.cpp with the built tool, then its
# picture (example.png) with headless Chromium.
# Usage: docs/make-example.sh [TOOL]; TOOL defaults to build/merindoltavex.
set -eu
docs=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$docs/../build/merindoltavex}")
cd "$docs"
printf 'example.cpp\n1\n' | "$tool" >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --hide-scrollbars --window-size=640,440 \
  --screenshot="$docs/example.png" "file://$docs/example.htm" 2>/dev/null
