# shellcheck shell=bash
# The benchmarks' timing, sourced by bench/run.sh and bench/tree.sh.

# Runs command $2 once under /usr/bin/time -v, in the current folder (its usage in the file
# rusage there); appends its wall seconds, peak KiB and CPU seconds (user and system) to file $1.
# Fails where the command does.
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -v -o rusage sh -c "$2" || return
  end=$EPOCHREALTIME
  awk -F': ' -v s="$start" -v e="$end" '/(User|System) time/ {cpu += $2}
    /Maximum resident/ {kib = $2} END {print e - s, kib, cpu}' rusage >>"$1"
}

# The median of the numbers read, one a line.
median() {
  sort -g | awk '{v[NR] = $1}
    END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
