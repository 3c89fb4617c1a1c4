#!/usr/bin/env bash
# Runs the Windows build of the tool under Wine while its page's lock is held by another program
# (HOLDER, hold_page_lock.exe), or refused by a Wine server whose locks fail, each run in a fresh
# scratch folder: standard output, the exit status and the folder's files are compared with what
# Windows gives, byte for byte. A run must say within a few seconds that it waits.
#
#   bash tests/windows_locks.sh EXE HOLDER EMULATOR...   e.g. merindoltavex.exe hold_page_lock.exe
#                                                        env WINEPREFIX=... /usr/lib/wine/wine64
# The Wine server whose locks fail loads tests/failing_locks.cpp, built here with this machine's
# C++ compiler (CXX, else c++), and serves a prefix of its own: a copy of the emulator's.
set -u
if (($# < 3)); then
  echo "usage: $0 EXE HOLDER EMULATOR..." >&2
  exit 2
fi
exe=$(realpath "$1")
holder=$(realpath "$2")
shift 2
emulator=("$@")
limit=30    # seconds for one run
say_limit=10 # seconds for a run to say that it waits
export WINEDEBUG=-all LC_ALL=C.UTF-8

# shellcheck source=tests/windows_common.sh
source "$(dirname "$0")/windows_common.sh"
# Its real path: the failing server compares the paths of the files it locks with it.
scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/windows_locks.XXXXXX")")
failing_prefix=$scratch/prefix
cleanup() {
  [[ -d $failing_prefix ]] && WINEPREFIX=$failing_prefix "$(wine_server)" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

said_done=$(done_for s.htm)
said_waiting=$(waiting_for_lock s.htm)

# Prints the Wine server beside the emulator's wine.
wine_server() {
  local wine
  wine=$(command -v "${emulator[-1]}")
  local server
  for server in wineserver64 wineserver; do
    [[ -x ${wine%/*}/$server ]] && echo "${wine%/*}/$server" && return
  done
  echo wineserver
}

# Starts EXE... in folder $1 with its standard input on the FIFO $2/in (opened read-write here
# into descriptor variable $3, so that no end of input comes) and its output in $2/out; sets
# $4 to its pid.
start_in() { # DIR WORK FEED_VAR PID_VAR EXE...
  local dir=$1 work=$2 fd
  mkfifo "$work/in"
  (cd "$dir" && exec timeout "${limit}s" "${@:5}" <"$work/in" >"$work/out" 2>/dev/null) &
  printf -v "$4" %s $!
  exec {fd}<>"$work/in"
  printf -v "$3" %s "$fd"
}

# Waits at most $3 seconds until file $1 holds exactly the text $2 (printf's \r, \n); false if
# it does not by then.
wait_until_holds() { # FILE TEXT SECONDS
  printf '%b' "$2" >"$1.expected"
  local waited=0
  until cmp -s "$1.expected" "$1"; do
    ((waited++ < $3 * 10)) || return 1
    sleep 0.1
  done
}

# Another program holds the page's lock while a run is given its name, or its closing line: the
# run says that it waits, and writes nothing until the lock is released.
held_by_another_program() { # WHAT before_page|before_last_text
  local what=$1 when=$2 work="$scratch/$((passed + failed))" problems=()
  local dir="$work/run"
  mkdir -p "$dir" "$work/tool" "$work/holder"
  printf 'x;\n' >"$dir/s.c"
  expected_page s.c "x;$PAGE_LINE_END" >"$work/page.expected"
  local tool feed holder_pid hold
  if [[ $when == before_page ]]; then
    printf 'an old page' >"$dir/s.htm"
    cp "$dir/s.htm" "$work/page.before"
  else
    start_in "$dir" "$work/tool" feed tool "${emulator[@]}" "$exe"
    printf 's.c\r\n' >&"$feed"
    wait_until_holds "$work/tool/out" "$prompt$said_done" "$limit" ||
      problems+=("the run did not reach its closing pause: $(waiting_for "$work/tool/out")")
    local last_text
    last_text=$(printf '%b' "$PAGE_END")
    head -c -"${#last_text}" "$work/page.expected" >"$work/page.before"
  fi
  start_in "$dir" "$work/holder" hold holder_pid "${emulator[@]}" "$holder" s.htm
  wait_until_holds "$work/holder/out" 'locked\r\n' "$limit" ||
    problems+=("the holder did not lock the page: $(tr -d '\r' <"$work/holder/out")")
  if [[ $when == before_page ]]; then
    start_in "$dir" "$work/tool" feed tool "${emulator[@]}" "$exe"
    printf 's.c\r\n1\r\n' >&"$feed"
    wait_until_holds "$work/tool/out" "$prompt$said_waiting" "$say_limit" ||
      problems+=("$(show_diff "standard output within ${say_limit}s" "$work/tool/out.expected" \
        "$work/tool/out")")
  else
    printf '1\r\n' >&"$feed"
    wait_until_holds "$work/tool/out" "$prompt$said_done$said_waiting" "$say_limit" ||
      problems+=("$(show_diff "standard output within ${say_limit}s" "$work/tool/out.expected" \
        "$work/tool/out")")
  fi
  # Neither emptied nor written while the lock is held.
  masked "$dir/s.htm" >"$work/page"
  cmp -s "$work/page.before" "$work/page" ||
    problems+=("$(show_diff "page s.htm while the lock is held" "$work/page.before" "$work/page")")
  echo >&"$hold"
  wait "$holder_pid" || problems+=("the holder ended with $?")
  wait "$tool"
  local got=$?
  exec {feed}>&- {hold}>&-
  ((got == 0)) || problems+=("the run ended with $got: $(waiting_for "$work/tool/out")")
  local said="$prompt$said_waiting$said_done"
  [[ $when == before_page ]] || said="$prompt$said_done$said_waiting"
  printf '%b' "$said" >"$work/out.expected"
  cmp -s "$work/out.expected" "$work/tool/out" ||
    problems+=("$(show_diff 'standard output' "$work/out.expected" "$work/tool/out")")
  masked "$dir/s.htm" >"$work/page"
  cmp -s "$work/page.expected" "$work/page" ||
    problems+=("$(show_diff "page s.htm" "$work/page.expected" "$work/page")")
  report "$what" "${problems[@]}"
}

# Makes the failing server's prefix: the emulator's own, but for its drive, which is shared.
make_failing_prefix() {
  local prefix=${WINEPREFIX:-$HOME/.wine} arg entry
  for arg in "${emulator[@]}"; do
    [[ $arg == WINEPREFIX=* ]] && prefix=${arg#WINEPREFIX=}
  done
  mkdir "$failing_prefix" || return 1
  for entry in "$prefix"/* "$prefix"/.[!.]*; do
    # wineserver names the folder of the prefix's own server.
    case ${entry##*/} in drive_c | wineserver | '.[!.]*') continue ;; esac
    cp -a "$entry" "$failing_prefix/" || return 1
  done
  ln -s "$prefix/drive_c" "$failing_prefix/drive_c"
}

# The page's lock is refused by the file system (a Wine server whose locks on the scratch files
# fail with errno ERROR): the run refuses the page, leaving an old page as it was and removing a
# new one that it made.
refused_by_the_server() { # WHAT ERROR old|new
  local what=$1 error=$2 work="$scratch/$((passed + failed))" problems=()
  local dir="$work/run"
  mkdir -p "$dir"
  printf 'x;\n' >"$dir/s.c"
  [[ $3 == old ]] && printf 'an old page' >"$dir/s.htm"
  local before
  before=$(snapshot "$dir" "")
  local server
  server=$(wine_server)
  WINEPREFIX=$failing_prefix LD_PRELOAD=$scratch/failing_locks.so LOCK_ERROR=$error \
    LOCKS_FAIL_IN=$dir "$server" -p || problems+=("the failing server did not start")
  (cd "$dir" && printf 's.c\r\n1\r\n' |
    timeout "${limit}s" env WINEPREFIX="$failing_prefix" \
      "${emulator[@]/#WINEPREFIX=*/WINEPREFIX=$failing_prefix}" "$exe" >"$work/out" 2>/dev/null)
  local got=$?
  WINEPREFIX=$failing_prefix "$server" -k
  ((got == 255)) || problems+=("exit status $got, not 255: $(waiting_for "$work/out")")
  printf '%b' "${prompt}Opening of s.htm Failed\r\n" >"$work/out.expected"
  cmp -s "$work/out.expected" "$work/out" ||
    problems+=("$(show_diff 'standard output' "$work/out.expected" "$work/out")")
  [[ $(snapshot "$dir" "") == "$before" ]] ||
    problems+=("$(echo "  the folder changed:" &&
      diff <(echo "$before") <(snapshot "$dir" "") | sed 's/^/    /')")
  report "$what" "${problems[@]}"
}

first_run "$exe" "${emulator[@]}"
held_by_another_program "another program holds the lock: the run waits before its page" \
  before_page
held_by_another_program "another program holds the lock: the run waits before its last text" \
  before_last_text
if ! "${CXX:-c++}" -shared -fPIC -O2 -o "$scratch/failing_locks.so" \
  "$(dirname "$0")/failing_locks.cpp" -ldl; then
  report "a Wine server whose locks fail" "cannot build failing_locks.cpp with ${CXX:-c++}"
elif ! make_failing_prefix; then
  report "a Wine server whose locks fail" "cannot copy the prefix"
else
  # EPERM and ENOSPC, which Wine's server reports as access denied and a full disk.
  refused_by_the_server "lock refused (access denied): the new page that the run made is removed" \
    1 new
  refused_by_the_server "lock refused (disk full): an old page is left untouched" 28 old
fi

echo "$passed passed, $failed failed"
((failed == 0))
