#!/usr/bin/env bash
# Times the companion merindoltavex-tree, in one run, on a copy of the system's C headers: with
# --jobs 1 and with its default jobs, against highlight's batch mode and against the recipe that
# runs the tool once per file. Prints the wall seconds, peak resident memory, the ratios and the
# goals, and exits 1 if the companion misses one. A benchmark, not a test: CI does not run it.
# Usage: bench/tree.sh  (RUNS=n sets the runs of each command but the recipe, 3 by default;
# HEADERS=DIR times another tree; installing packages needs root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
scratch=$build/tree-scratch
runs=${RUNS:-3}
headers=${HEADERS:-/usr/include}
max_highlight_ratio=0.1 # the companion's default time, of highlight's
min_speedup=1.5         # --jobs 1's time over the default's, on two cores or more

bash "$root/packaging/install-packages.sh" bench
mkdir -p "$build"
if ! { (cd "$root" && cmake --preset gcc -B "$build" -DBUILD_TESTING=OFF) &&
  cmake --build "$build" --target merindoltavex merindoltavex-tree -j2; } >"$build/build.log" 2>&1
then
  cat "$build/build.log"
  exit 1
fi
companion=$build/merindoltavex-tree

# Two copies: the recipe writes its pages among the sources, which the others would then read.
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"
cp -r "$headers" tree
cp -r "$headers" recipe-tree
sources=$(find tree -type f -name '*.h' | wc -l)
echo "tree: a copy of $headers, $sources .h files of $(find tree -type f | wc -l)," \
  "$(du -sb tree | cut -f1) bytes; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# The recipe for a whole tree that the tool's man page gave up to 1.1.0, for .h files: the tool
# run in each source's folder with its dialogue piped in, a page's second source reported.
cat >recipe.sh <<'EOF'
pages=$(mktemp) && find . -name '*.h' -exec sh -c '
  pages=$1 status=0
  shift
  for f; do
    page=$(dirname "$f")/$(basename "$f" | cut -d. -f1).htm
    if grep -Fqx -- "$page" "$pages"; then
      printf "%s: no page, %s is the page of another source\n" "$f" "$page"
      status=1
      continue
    fi
    printf "%s\n" "$page" >>"$pages"
    out=$(cd "$(dirname "$f")" && printf "%s\n1\n" "$(basename "$f")" | merindoltavex) ||
      { printf "%s: %s\n" "$f" "$(printf "%s\n" "$out" | tail -n 1)"; status=1; }
  done
  exit $status' sh "$pages" {} +; result=$?; rm -f "$pages"; [ "$result" -eq 0 ]
EOF

names=(companion-jobs-1 companion highlight)
commands=(
  "$companion --jobs 1 --include '*.h' tree out.companion-jobs-1"
  "$companion --include '*.h' tree out.companion"
  "cd tree && highlight -B '*.h' -O html -d ../out.highlight"
)

# shellcheck source=bench/measure.sh
source "$root/bench/measure.sh"
# Runs command $2 into a new output folder, as measure does: appends its time to times.$1, and
# its output to said.$1; stops where it fails.
run() {
  rm -rf "out.$1"
  mkdir "out.$1"
  measure "times.$1" "($2) >>said.$1 2>&1" || { echo "$1 failed: $(tail -3 "said.$1")"; exit 1; }
}
# Rounds take each command in turn, so that a burst of load elsewhere falls on all of them alike;
# the recipe, minutes long, runs once, after them.
for ((round = 1; round <= runs; round++)); do
  for i in "${!names[@]}"; do
    run "${names[i]}" "${commands[i]}"
  done
done
# It fails where two sources share a page, which is part of what it does.
run recipe "cd recipe-tree && PATH='$build':\$PATH sh ../recipe.sh || true"
names+=(recipe)

# The CPU seconds show how many cores a command kept busy, which a loaded machine may not give.
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A t kib
printf '\n%-18s %4s %9s %12s %13s %6s\n' command runs seconds "CPU seconds" "peak RSS MiB" pages
for name in "${names[@]}"; do
  t[$name]=$(cut -d' ' -f1 "times.$name" | median)
  cpu=$(cut -d' ' -f3 "times.$name" | median)
  kib[$name]=$(cut -d' ' -f2 "times.$name" | sort -n | tail -1)
  if [[ $name == recipe ]]; then
    made=$(find recipe-tree -type f -name '*.htm' | wc -l)
  else
    made=$(find "out.$name" -type f \( -name '*.htm' -o -name '*.html' \) ! -name index.html |
      wc -l)
  fi
  printf '%-18s %4s %9.3f %12.3f %13.1f %6s\n' "$name" "$(wc -l <"times.$name")" "${t[$name]}" \
    "$cpu" "$(awk -v k="${kib[$name]}" 'BEGIN {print k / 1024}')" "$made"
done
echo "recipe: $(grep -c 'no page' said.recipe || true) sources left without a page" \
  "(another source of the same stem has it), $(grep -vc 'no page' said.recipe || true) refused"
echo "highlight: $(grep -c '^Writing file' said.highlight) files written over $runs run(s);" \
  "it writes every page into one folder, where sources of one name leave one page"
echo "companion's last line: $(tail -1 said.companion)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
highlight_ratio=$(ratio "${t[companion]}" "${t[highlight]}")
speedup=$(ratio "${t[companion-jobs-1]}" "${t[companion]}")
echo
echo "companion / highlight time:  $highlight_ratio"
echo "companion / recipe time:     $(ratio "${t[companion]}" "${t[recipe]}")"
echo "--jobs 1 / default time:     $speedup"
missed=0
goal() { # NAME VALUE OP LIMIT, OP <= or >=
  if awk -v v="$2" -v op="$3" -v l="$4" 'BEGIN {exit !(op == "<=" ? v <= l : v >= l)}'; then
    echo "met    $1 = $2 ($3 $4)"
  else
    echo "MISSED $1 = $2 ($3 $4)"
    missed=$((missed + 1))
  fi
}
goal "companion / highlight time" "$highlight_ratio" "<=" "$max_highlight_ratio"
if (($(nproc) >= 2)); then
  goal "--jobs 1 / default time" "$speedup" ">=" "$min_speedup"
else
  echo "no goal for --jobs 1 / default time: one core"
fi
echo "$missed goal(s) missed"
((missed == 0))
