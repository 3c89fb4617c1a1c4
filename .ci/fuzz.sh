#!/usr/bin/env bash
# Fuzzes the page writer for a minute (the fuzz preset), its properties checked by the target
# (fuzz/page_fuzz.cpp); any finding fails, with the end of the fuzzer's log shown.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset fuzz
mkdir -p build-fuzz/corpus
build-fuzz/page_fuzz -max_total_time=60 -max_len=4096 -artifact_prefix=build-fuzz/ \
  build-fuzz/corpus fuzz/seeds 2>build-fuzz/fuzz.log || { tail -40 build-fuzz/fuzz.log; exit 1; }
tail -1 build-fuzz/fuzz.log
