#!/usr/bin/env bash
# Times the tool, in one run, against cat, the write floor (bench/floor.c) and the source-to-HTML
# converters on the machine's C++ standard library headers, then the tool and the floor on a
# generated 1 GiB input of long lines. Prints medians, MB/s, time ratios, peak resident memory
# and the targets. A benchmark, not a test: CI does not run it.
# Usage: bench/run.sh  (RUNS=n sets the runs per command, 5 by default; needs root to install)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
scratch=$build/scratch
runs=${RUNS:-5}

missing=()
for tool in highlight source-highlight gcc cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
fi
pygmentize=$(pyenv which pygmentize 2>/dev/null || command -v pygmentize || true)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target merindoltavex -j2 >/dev/null
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"
gcc -O2 -o floor "$root/bench/floor.c"
tool=$build/merindoltavex

headers=/usr/include/c++/$(g++ -dumpversion | cut -d. -f1)
find "$headers" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat >corpus.src
bytes=$(stat -c %s corpus.src)
printf 'corpus.src\n1\n' >answers
echo "corpus: $headers, $(wc -l <corpus.src) lines, $bytes bytes"

names=(merindoltavex floor cat highlight source-highlight)
commands=(
  "$tool <answers >/dev/null"
  "./floor corpus.src floor.htm"
  "cat corpus.src >cat.out"
  "highlight -O html --syntax=cpp -i corpus.src -o highlight.html"
  "source-highlight -s cpp -f html -i corpus.src -o source-highlight.html"
)
if [[ -n $pygmentize ]]; then
  names+=(pygmentize)
  commands+=("$pygmentize -l cpp -f html -o pygmentize.html corpus.src")
fi

# Runs command $2 once under /usr/bin/time -v; appends its wall seconds and peak KiB to file $1.
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -v -o rusage sh -c "$2"
  end=$EPOCHREALTIME
  awk -F': ' -v s="$start" -v e="$end" '/Maximum resident/ {print e - s, $2}' rusage >>"$1"
}

# Rounds take each command in turn, so a burst of load elsewhere falls on all of them alike.
for ((round = 1; round <= runs; round++)); do
  for i in "${!names[@]}"; do
    measure "times.${names[i]}" "${commands[i]}"
  done
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A t kib
for name in "${names[@]}"; do
  t[$name]=$(cut -d' ' -f1 "times.$name" | median)
  kib[$name]=$(cut -d' ' -f2 "times.$name" | sort -n | tail -1)
done

masked() { sed "s/bgcolor='#[0-9a-f]\{6\}'/bgcolor='#'/" "$1"; }
if cmp -s <(masked corpus.htm) <(masked floor.htm); then same=yes; else same=NO; fi
echo "floor page = tool page with the colour digits masked: $same"
echo
echo "$runs runs each, median wall time"
printf '| %-16s | %9s | %8s | %13s | %13s |\n' command seconds MB/s "ratio to tool" "peak RSS MiB"
printf '|%s|%s|%s|%s|%s|\n' ------------------ ----------- ---------- --------------- ---------------
for name in "${names[@]}"; do
  awk -v n="$name" -v s="${t[$name]}" -v b="$bytes" -v tool="${t[merindoltavex]}" -v k="${kib[$name]}" \
    'BEGIN {printf "| %-16s | %9.3f | %8.1f | %13.2f | %13.1f |\n", n, s, b / s / 1e6, s / tool, k / 1024}'
done

fastest=
for name in highlight source-highlight pygmentize; do
  [[ -n ${t[$name]:-} ]] || continue
  if [[ -z $fastest ]] || awk "BEGIN {exit !(${t[$name]} < ${t[$fastest]})}"; then fastest=$name; fi
done

# The tool on 1 GiB of lines 64 KiB long, cut from the same corpus with its line ends turned into
# spaces (braces stay, so the page is still flushed at each one), the floor beside it. Both pages
# go to /dev/null: 1.5 GB of page would otherwise time the disk's write-back, not the tool.
{ yes "$(tr '\n' ' ' <corpus.src | head -c 65535)" || true; } | head -c $((1 << 30)) >big.src
ln -sf /dev/null big.htm
printf 'big.src\n1\n' >big.answers
measure times.big "$tool <big.answers >/dev/null"
measure times.big-floor "./floor big.src /dev/null"
read -r big_s big_kib <times.big
read -r big_floor_s big_floor_kib <times.big-floor
rm -f big.src big.htm
awk -v s="$big_s" -v k="$big_kib" -v f="$big_floor_s" -v fk="$big_floor_kib" 'BEGIN {
  printf "\n1 GiB of 64 KiB lines, one run each, pages to /dev/null:\n"
  printf "  merindoltavex %.1f s, %.1f MB/s, peak RSS %.1f MiB\n", s, 2^30 / s / 1e6, k / 1024
  printf "  floor         %.1f s, %.1f MB/s, peak RSS %.1f MiB (tool / floor %.2f)\n", f, 2^30 / f / 1e6,
    fk / 1024, s / f }'

echo
# Prints "met" or "MISSED", the figure $1 and the target $3, as the awk condition $2 holds.
verdict() {
  if awk "BEGIN {exit !($2)}"; then echo "met    $1 ($3)"; else echo "MISSED $1 ($3)"; fi
}
tool_s=${t[merindoltavex]}
verdict "$(awk "BEGIN {printf \"tool / floor time = %.4f\", $tool_s / ${t[floor]}}")" \
  "$tool_s <= 1.10 * ${t[floor]}" "at most 1.10"
verdict "$(awk "BEGIN {printf \"tool / $fastest time = %.4f\", $tool_s / ${t[$fastest]}}")" \
  "$tool_s <= 0.15 * ${t[$fastest]}" "at most 0.15"
verdict "tool peak RSS ${kib[merindoltavex]} KiB at 12 MB, $big_kib KiB at 1 GiB" \
  "${kib[merindoltavex]} < 8192 && $big_kib < 8192" "under 8192 KiB"
