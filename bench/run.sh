#!/usr/bin/env bash
# Times the tool, in one run, against cat, the write floor (bench/floor.c) and the source-to-HTML
# converters on the machine's C++ standard library headers, beside the tool's Clang/libc++ build
# and its Windows .exe under Wine; counts the user-space instructions per source byte (callgrind)
# and the page's write(2) calls (strace) of the tool and the floor; then runs the tool and the
# floor on a generated 1 GiB input of long lines. Prints medians, MB/s, time ratios, peak
# resident memory and the targets, and exits 1 if the GCC build misses one. A benchmark, not a
# test: CI does not run it.
# Usage: bench/run.sh  (RUNS=n sets the runs per command, 5 by default; MAX_INSTRUCTIONS_PER_BYTE,
# MAX_CONVERTER_RATIO and MAX_RSS_KIB change the targets; installing packages needs root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
scratch=$build/scratch
runs=${RUNS:-5}
head_bytes=2000000 # the first 2 MB of the corpus, for callgrind
# The instructions are set by the tool's design (a byte at a time through the C library's
# streams, an fflush at each flushed line end), so they are held to no ratio to the floor's; this
# guards against a regression, 5% above the 31.0 per byte of the 1.0.0 code.
max_instructions_per_byte=${MAX_INSTRUCTIONS_PER_BYTE:-32.55}
max_converter_ratio=${MAX_CONVERTER_RATIO:-0.15} # of the fastest converter's time
max_rss_kib=${MAX_RSS_KIB:-8192}                 # at 12 MB and at 1 GiB alike

bash "$root/packaging/install-packages.sh" bench
pygmentize=$(pyenv which pygmentize 2>/dev/null || command -v pygmentize || true)

# Configures CMakePresets.json's preset $1 in folder $2, without its tests, and builds the tool;
# the output goes to $2/build.log, and the status tells whether it built.
build_tool() {
  mkdir -p "$2"
  (cd "$root" && cmake --preset "$1" -B "$2" -DBUILD_TESTING=OFF) >"$2/build.log" 2>&1 &&
    cmake --build "$2" --target merindoltavex -j2 >>"$2/build.log" 2>&1
}
build_tool gcc "$build" || { cat "$build/build.log"; exit 1; }
tool=$build/merindoltavex
# The other two builds are shown beside the tool without targets, and only where they build.
libcxx_tool=
if build_tool libcxx "$root/build-bench-libcxx"; then
  libcxx_tool=$root/build-bench-libcxx/merindoltavex
fi
win_tool=
if build_tool windows "$root/build-bench-win"; then
  win_tool=$root/build-bench-win/merindoltavex.exe
fi

rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"
gcc -O2 -o floor "$root/bench/floor.c"

headers=/usr/include/c++/$(g++ -dumpversion | cut -d. -f1)
find "$headers" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat >corpus.src
bytes=$(stat -c %s corpus.src)
printf 'corpus.src\n1\n' >answers
echo "corpus: $headers, $(wc -l <corpus.src) lines, $bytes bytes"

# Each build of the tool writes its own corpus.htm in a folder of its own.
mkdir libcxx win
ln -s ../corpus.src libcxx/corpus.src
ln -s ../corpus.src win/corpus.src

# Wine runs in a prefix of its own (cmake/wine.sh), with one server kept up for the whole run so
# that no run pays for starting it; an .exe that does not complete a first run is left out.
# shellcheck source=cmake/wine.sh
source "$root/cmake/wine.sh"
win_state="not built (see build-bench-win/build.log)"
if [[ -n $win_tool ]] && ! wine_setup "$build/wineprefix"; then
  win_state="Wine is not installed"
  win_tool=
fi
if [[ -n $win_tool ]]; then
  wine_start </dev/null >/dev/null 2>&1 || true
  trap wine_end EXIT
  if (cd win && "$wine" "$win_tool" <../answers >/dev/null 2>&1); then
    win_state=
  else
    win_state="does not complete under Wine"
    win_tool=
  fi
fi

names=(merindoltavex)
commands=("$tool <answers >/dev/null")
if [[ -n $libcxx_tool ]]; then
  names+=(merindoltavex-libcxx)
  commands+=("cd libcxx && $libcxx_tool <../answers >/dev/null")
fi
if [[ -n $win_tool ]]; then
  names+=(merindoltavex-wine)
  commands+=("cd win && $wine $win_tool <../answers >/dev/null")
fi
names+=(floor cat highlight source-highlight)
commands+=(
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

# Prints "yes" if the pages $1 and $2 are the same once the colour digits are masked and CR LF
# is read as LF (the Windows page's line ends), "NO" otherwise.
same_page() {
  masked() { sed "s/bgcolor='#[0-9a-f]\{6\}'/bgcolor='#'/" "$1" | tr -d '\r'; }
  if cmp -s <(masked "$1") <(masked "$2"); then echo yes; else echo NO; fi
}
same_as_floor=$(same_page floor.htm corpus.htm)
echo "floor page = tool page with the colour digits masked: $same_as_floor"
[[ -z $libcxx_tool ]] ||
  echo "libc++ page = tool page with the colour digits masked: $(same_page libcxx/corpus.htm corpus.htm)"
[[ -z $win_tool ]] ||
  echo "Windows page = tool page with the colour digits masked, CR LF as LF: $(same_page win/corpus.htm corpus.htm)"
echo
echo "$runs runs each, median wall time"
printf '| %-20s | %9s | %8s | %13s | %12s |\n' command seconds MB/s "ratio to tool" "peak RSS MiB"
printf '|%s|%s|%s|%s|%s|\n' ---------------------- ----------- ---------- --------------- --------------
for name in "${names[@]}"; do
  # Wine's resident memory is Wine's more than the tool's: its wall time only.
  rss=-
  [[ $name == merindoltavex-wine ]] || rss=$(awk -v k="${kib[$name]}" 'BEGIN {printf "%.1f", k / 1024}')
  awk -v n="$name" -v s="${t[$name]}" -v b="$bytes" -v tool="${t[merindoltavex]}" -v rss="$rss" \
    'BEGIN {printf "| %-20s | %9.3f | %8.1f | %13.2f | %12s |\n", n, s, b / s / 1e6, s / tool, rss}'
done
[[ -n $libcxx_tool ]] || printf '| %-20s | %s |\n' merindoltavex-libcxx "not built (see build-bench-libcxx/build.log)"
[[ -z $win_state ]] || printf '| %-20s | %s |\n' merindoltavex-wine "$win_state"

fastest=
for name in highlight source-highlight pygmentize; do
  [[ -n ${t[$name]:-} ]] || continue
  if [[ -z $fastest ]] || awk "BEGIN {exit !(${t[$name]} < ${t[$fastest]})}"; then fastest=$name; fi
done

# User-space instructions per source byte on the first 2 MB of the corpus: the same count on
# every run, however loaded the machine. Prints the count for command $1 and its arguments.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
  awk '/^totals:/ {print $2}' callgrind.out
}
head -c $head_bytes corpus.src >head.src
printf 'head.src\n1\n' >head.answers
declare -A per_byte
per_byte[merindoltavex]=$(instructions "$tool" <head.answers)
[[ -z $libcxx_tool ]] || per_byte[merindoltavex-libcxx]=$(instructions "$libcxx_tool" <head.answers)
per_byte[floor]=$(instructions ./floor head.src head-floor.htm)
echo
echo "user-space instructions per source byte, callgrind on the first $head_bytes bytes of the corpus:"
for name in merindoltavex merindoltavex-libcxx floor; do
  [[ -n ${per_byte[$name]:-} ]] || continue
  awk -v n="$name" -v i="${per_byte[$name]}" -v b=$head_bytes 'BEGIN {printf "  %-20s %6.2f\n", n, i / b}'
done

# The write(2) calls that reach the page, on the whole corpus: strace -y names each call's file,
# so the console's writes are left out. Prints the bytes of each call, one a line; $1 is the
# page, the rest the command.
page_writes() {
  local page
  page=$(pwd -P)/$1
  shift
  strace -qq -y -o writes.trace -e trace=write,writev,pwrite64,pwritev,pwritev2 "$@" >/dev/null
  grep -F "<$page>," writes.trace | awk '{print $NF}'
  rm -f writes.trace
}
page_writes corpus.htm "$tool" <answers >writes.tool
page_writes floor.htm ./floor corpus.src floor.htm >writes.floor
if cmp -s writes.tool writes.floor; then same_writes=yes; else same_writes=NO; fi
echo
echo "write(2) calls to the page on the whole corpus (strace): merindoltavex $(wc -l <writes.tool)," \
  "floor $(wc -l <writes.floor)"
echo "  the same number of the same sizes in the same order: $same_writes"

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
echo "targets, GCC Release build:"
missed=0
# Prints "met" or "MISSED", the figure $1 and the target $3, as the awk condition $2 holds, and
# counts a miss.
verdict() {
  if awk "BEGIN {exit !($2)}"; then
    echo "met    $1 ($3)"
  else
    echo "MISSED $1 ($3)"
    missed=$((missed + 1))
  fi
}
verdict "the page is the floor's, colour digits masked: $same_as_floor" \
  "\"$same_as_floor\" == \"yes\"" "the same"
verdict "the page's write(2) calls are the floor's: $same_writes" "\"$same_writes\" == \"yes\"" \
  "the same number, of the same sizes, in the same order"
tool_i=${per_byte[merindoltavex]}
verdict "$(awk "BEGIN {printf \"tool instructions per byte = %.2f\", $tool_i / $head_bytes}")" \
  "$tool_i <= $max_instructions_per_byte * $head_bytes" "at most $max_instructions_per_byte"
tool_s=${t[merindoltavex]}
verdict "$(awk "BEGIN {printf \"tool / $fastest time = %.4f\", $tool_s / ${t[$fastest]}}")" \
  "$tool_s <= $max_converter_ratio * ${t[$fastest]}" "at most $max_converter_ratio"
verdict "tool peak RSS ${kib[merindoltavex]} KiB at 12 MB, $big_kib KiB at 1 GiB" \
  "${kib[merindoltavex]} < $max_rss_kib && $big_kib < $max_rss_kib" "under $max_rss_kib KiB"
# Not a target: the floor's time is mostly its write(2) calls, and the tool adds the C library's
# fflush at each flushed line end, so the ratio follows what a write costs on this machine.
awk -v s="$tool_s" -v f="${t[floor]}" 'BEGIN {
  printf "shown  tool / floor time = %.4f, not a target: with the same writes as the floor,", s / f
  printf " the\n       tool also calls fflush at each flushed line end, which shows where"
  printf " writes are cheap\n" }'
if ((missed)); then
  echo "$missed target(s) missed"
  exit 1
fi
