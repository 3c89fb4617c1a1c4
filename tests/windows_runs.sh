#!/usr/bin/env bash
# Runs the Windows build of the tool under an emulator (Wine) as a user at a console would, one
# row of the table below per run, each in a fresh scratch folder: what is typed goes to standard
# input through a pipe that stays open until the tool ends (a tool that waits for the end of its
# input times out), and standard output, the exit status and the folder's files are compared
# with what Windows gives, byte for byte: console and page lines end in CRLF there.
#
#   bash tests/windows_runs.sh EXE EMULATOR...     e.g. merindoltavex.exe env WINEDEBUG=-all wine
set -u
if (($# < 2)); then
  echo "usage: $0 EXE EMULATOR..." >&2
  exit 2
fi
exe=$(realpath "$1")
shift
emulator=("$@")
limit=30 # seconds for one run
# Wine's own messages stay out of the way, and names always take the same way to the disk: typed
# in code page 1252 (byte 0x80 is the euro sign), kept there in UTF-8.
export WINEDEBUG=-all LC_ALL=C.UTF-8

# shellcheck source=tests/windows_common.sh
source "$(dirname "$0")/windows_common.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows_runs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A small source in Linux (lf) or Windows (crlf) line ends, and the page body that both give:
# the file is read in text mode, so CRLF reaches the page as one line end.
put_source() { # NAME lf|crlf
  local eol='\n'
  [[ $2 == crlf ]] && eol='\r\n'
  printf '%b' "int f() {${eol}  return a < b && c;${eol}}${eol}" >"$1"
}
br=$PAGE_LINE_END
body="int f() {${table_open}$br  return a &lt; b &amp;&amp; c;$br${table_close}$br"

# Makes NAME a link to a file in memory that holds TEXT and refuses to be made shorter, as a page
# that cannot be emptied; the process that holds the file, named in $work/holder, ends with the
# row. Needs python3.
sealed_page() { # NAME TEXT
  # shellcheck disable=SC2154 # work is run_row's
  python3 -c 'import fcntl, os, signal, sys
fd = os.memfd_create("page", os.MFD_ALLOW_SEALING)
os.write(fd, sys.argv[2].encode())
fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK)
os.symlink("/proc/%d/fd/%d" % (os.getpid(), fd), sys.argv[1] + ".part")
os.rename(sys.argv[1] + ".part", sys.argv[1])
signal.pause()' "$1" "$2" </dev/null >/dev/null 2>&1 &
  echo $! >"$work/holder"
  local waited=0
  until [[ -L $1 ]]; do
    ((waited++ < 100)) && kill -0 "$(<"$work/holder")" 2>/dev/null || return 1
    sleep 0.1
  done
}


# One run per row, fields split at " | ":
#   what | setup, run in the empty scratch folder | typed (with printf's \r, \n, \0, \xHH)
#   | standard output after the prompt (so) | exit status
#   | page, or - where none is written | its body (so), colour digits as #######, (empty) for
#   none, or (the console) where the page is the file that standard output goes to
# A row with no page leaves the folder exactly as its setup made it; one with a page leaves the
# rest of the folder so, and a page that was there before the run still there.
#
# Not shown under Wine, which gives every file it opens a volume and a 128-bit identifier, the
# NUL device too: a device source told apart from its page by its type alone (Windows gives a
# device no identifier, Wine gives NUL one that no file has); the 64-bit file index asked where
# a volume has no 128-bit identifiers (FAT); a new page refused where no identifier can be asked,
# and removed again. Nor a page on another volume with the same identifier as the source: that
# needs two file systems that number their files alike, mounted for these runs alone (the Linux
# run test mounts them).
rows=$(
  cat <<EOF
dialogue; Linux source, old page emptied | put_source scan.src lf; printf '%5000s' old >scan.htm | scan.src\r\n1\r\n | $(done_for scan.htm) | 0 | scan.htm | $body
CRLF source: one <br> per line | put_source notes.txt crlf | notes.txt\n1\n | $(done_for notes.htm) | 0 | notes.htm | $body
Ctrl-Z byte and lone CRs in the source | printf 'a\032b{x}\r\nc\rd\r' >z.src | z.src\n1\n | $(done_for z.htm) | 0 | z.htm | a\x1ab{${table_open}x${table_close}${br}c\rd\r
name without a dot, closed by a word | put_source Makefile lf | Makefile\ndone\n | $(done_for Makefile.htm) | 0 | Makefile.htm | $body
one-letter name | put_source a lf | a\n1\n | $(done_for a.htm) | 0 | a.htm | $body
missing source | : | nothere.src\n | Opening of nothere.src Failed\r\n | 255 | - | -
empty line | : | \n | Opening of  Failed\r\n | 255 | - | -
source is a folder | mkdir dir.src | dir.src\n | Opening of dir.src Failed\r\n | 255 | - | -
page cannot be created: a folder has its name | put_source c.src lf; mkdir c.htm | c.src\n | Opening of c.htm Failed\r\n | 255 | - | -
page is the source: index.htm typed | put_source index.htm crlf | index.htm\n1\n | Opening of index.htm Failed\r\n | 255 | - | -
page is a hard link to the source | put_source a.src lf; ln a.src a.htm | a.src\n1\n | Opening of a.htm Failed\r\n | 255 | - | -
page is a hard link to the source, code page name | put_source €.src lf; ln €.src €.htm | \x80.src\n1\n | Opening of \x80.htm Failed\r\n | 255 | - | -
name longer than 29 characters, its first 29 naming a file | put_source bbbbbbbbbbbbbbbbbbbbbbbbbbbbb lf; put_source bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c lf | bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c\n | Opening of bbbbbbbbbbbbbbbbbbbbbbbbbbbbb Failed\r\n | 255 | - | -
NUL byte in the name | put_source src.c lf | src.c\0<b>x\n1\n | Opening of src.c\0<b>x Failed\r\n | 255 | - | -
the NUL device as source (./nul typed): its page is .htm | : | ./nul\n1\n | $(done_for .htm) | 0 | .htm | (empty)
the NUL device as source and page (nul typed, nul.htm a device too) | : | nul\n1\n | $(done_for nul.htm) | 0 | - | -
page cannot be emptied, and is left as it was | put_source s.c lf; sealed_page s.htm 'an old page' | s.c\n1\n | Opening of s.htm Failed\r\n | 255 | - | -
page is the console's own file | put_source s.c lf; : >../out; ln ../out s.htm | s.c\n1\n | Opening of s.htm Failed\r\n | 255 | s.htm | (the console)
EOF
)

run_row() { # WHAT SETUP TYPED OUTPUT STATUS PAGE BODY
  local what=$1 setup=$2 typed=$3 output=$4 status=$5 page=$6 body=$7
  local work="$scratch/$((passed + failed))" problems=()
  local dir="$work/run"
  mkdir -p "$dir" && (cd "$dir" && eval "$setup") || problems+=("its setup failed")
  [[ $page == - ]] && page=""
  local before page_was_there=""
  before=$(snapshot "$dir" "$page")
  [[ -n $page && -e $dir/$page ]] && page_was_there=yes

  mkfifo "$work/in"
  # A page that grows without end (the source read as it is written) stops at 10 MiB.
  (cd "$dir" && ulimit -f 10240 &&
    exec timeout "${limit}s" "${emulator[@]}" "$exe" <"$work/in" >"$work/out" 2>"$work/err") &
  local tool=$!
  local feed
  exec {feed}<>"$work/in" # read-write: opening never waits, and the tool sees no end of input
  printf '%b' "$typed" >&"$feed"
  wait "$tool"
  local got=$?
  exec {feed}>&-

  printf '%b' "$prompt$output" >"$work/out.expected"
  cmp -s "$work/out.expected" "$work/out" || problems+=("$(show_diff 'standard output' \
    "$work/out.expected" "$work/out")")
  if ((got == 124)); then
    problems+=("no end within ${limit}s of the typed text: $(waiting_for "$work/out")")
  elif ((got != status)); then
    problems+=("exit status $got, not $status")
  fi
  [[ $(snapshot "$dir" "$page") == "$before" ]] ||
    problems+=("$(echo "  files other than the page changed:" &&
      diff <(echo "$before") <(snapshot "$dir" "$page") | sed 's/^/    /')")
  [[ -z $page_was_there || -e $dir/$page ]] ||
    problems+=("the page $page, there before the run, is gone")
  [[ -f $work/holder ]] && kill "$(<"$work/holder")"
  [[ $body == '(empty)' ]] && body=""
  if [[ -n $page && $body != '(the console)' ]]; then
    if [[ ! -f $dir/$page ]]; then
      problems+=("no page $page")
    else
      local text
      text=$(tr -d '\000' <"$dir/$page" && echo .) # keeps the last line end, if any
      text=${text%.}
      if [[ $text == $'\n'* || $text == *[^$'\r']$'\n'* ]]; then
        problems+=("the page has a line end without CR")
      fi
      expected_page "$(printf '%b' "${typed%%\\*}")" "$body" >"$work/page.expected"
      masked "$dir/$page" >"$work/page"
      cmp -s "$work/page.expected" "$work/page" ||
        problems+=("$(show_diff "page $page, colour digits masked" "$work/page.expected" "$work/page")")
    fi
  fi

  if ((${#problems[@]} > 0)) && [[ -s $work/err ]]; then
    problems+=("$(echo "  standard error:" && sed -n 'l 0' "$work/err" | head -20 | sed 's/^/    /')")
  fi
  report "$what" "${problems[@]}"
}

first_run "$exe" "${emulator[@]}"
run_table 7 "$rows"

# Two runs of one page: the first waits at its closing pause while the second rewrites the page
# from a shorter source; the first's last text, written when it is answered, lands at the end.
late_last_text() {
  local work="$scratch/late" problems=()
  local dir="$work/run"
  mkdir -p "$dir"
  put_source "$dir/s.c" lf
  mkfifo "$work/in"
  (cd "$dir" &&
    exec timeout "${limit}s" "${emulator[@]}" "$exe" <"$work/in" >"$work/out" 2>/dev/null) &
  local first=$! feed
  exec {feed}<>"$work/in"
  printf 's.c\r\n' >&"$feed"
  local waited=0
  until grep -q 'results' "$work/out" 2>/dev/null || ((waited++ >= limit * 10)); do sleep 0.1; done
  if ! grep -q 'results' "$work/out"; then
    problems+=("the first run did not reach its closing pause within ${limit}s of the name: \
$(waiting_for "$work/out")")
  else
    printf 'x;\n' >"$dir/s.c"
    (cd "$dir" && printf 's.c\r\n1\r\n' |
      timeout "${limit}s" "${emulator[@]}" "$exe" >"$work/second" 2>/dev/null)
    local second=$?
    ((second == 124)) &&
      problems+=("the second run did not end within ${limit}s: $(waiting_for "$work/second")")
    ((second == 0 || second == 124)) || problems+=("the second run ended with $second")
  fi
  printf '1\r\n' >&"$feed"
  wait "$first"
  local got=$?
  exec {feed}>&-
  ((got == 124)) &&
    problems+=("the first run did not end within ${limit}s: $(waiting_for "$work/out")")
  ((got == 0 || got == 124)) || problems+=("the first run ended with $got")
  { expected_page s.c "x;$br" && printf '%b' "$PAGE_END"; } >"$work/page.expected"
  masked "$dir/s.htm" >"$work/page" 2>/dev/null
  cmp -s "$work/page.expected" "$work/page" ||
    problems+=("$(show_diff "page s.htm" "$work/page.expected" "$work/page")")
  report "a late last text leaves a later page whole" "${problems[@]}"
}
late_last_text

# Runs of one page that overlap: each pair is started together and given its names at the same
# moment, once both runs have asked for them. Whatever the timing, the page left is one run's
# whole page, followed at most by the other's last text, written late; a run that finds the
# other writing says that it waits, before its page or its last text.
overlap_pairs=5 overlap_lines=20000
overlap_source() { # FILE TAG: overlap_lines lines, each a block, unlike any other tag's
  TAG=$2 N=$overlap_lines awk 'BEGIN { t = ENVIRON["TAG"]
    for (i = 0; i < ENVIRON["N"]; i++) printf "  if (%s < %d) { %s++; }\n", t, i, t }' >"$1"
}
# Prints the page that Windows gives for the name $1 and overlap_source's tag $2, or - for
# put_source's short source; built here, since the shell is slow with texts of megabytes.
overlap_page() { # NAME TAG
  if [[ $2 == - ]]; then
    expected_page "$1" "$body"
    return
  fi
  local frame
  frame=$(expected_page "$1" "" && echo .)
  frame=${frame%.}
  local rule=${PAGE_RULE%\\n}
  printf '%s' "${frame%%"$rule"*}"
  TAG=$2 N=$overlap_lines OPEN=$table_open CLOSE=$table_close BR=$br awk 'BEGIN { t = ENVIRON["TAG"]
    table_open = ENVIRON["OPEN"]; table_close = ENVIRON["CLOSE"]; br = ENVIRON["BR"]
    gsub(/\\n/, "\r\n", table_open); gsub(/\\n/, "\r\n", table_close); gsub(/\\n/, "\r\n", br)
    for (i = 0; i < ENVIRON["N"]; i++)
      printf "  if (%s &lt; %d) {%s %s++; %s%s", t, i, table_open, t, table_close, br }'
  printf '%s%s' "$rule" "${frame#*"$rule"}"
}
# Starts one run in DIR, its standard input and output on new FIFOs in WORK, whose descriptors
# (opened read-write, so that opening never waits) go to the variables named IN and OUT.
overlap_start() { # DIR WORK N IN OUT
  local fd
  mkfifo "$2/in$3" "$2/out$3"
  (cd "$1" && exec timeout "${limit}s" "${emulator[@]}" "$exe" <"$2/in$3" >"$2/out$3" 2>/dev/null) &
  exec {fd}<>"$2/in$3"
  printf -v "$4" %s "$fd"
  exec {fd}<>"$2/out$3"
  printf -v "$5" %s "$fd"
}
# Prints the lines waiting on descriptor $1: all of a run's output, once it has ended.
overlap_rest() {
  local line
  while read -r -t 0 -u "$1" && IFS= read -r -u "$1" line; do printf '%s\n' "$line"; done
}
overlapping_runs() { # WHAT FIRST_NAME FIRST_TAG SECOND_NAME SECOND_TAG (tag - for the short source)
  local what=$1 work="$scratch/overlap/$1" problems=() mixed=0 pair name tag
  local dir="$work/run"
  mkdir -p "$dir"
  for name in "$2:$3" "$4:$5"; do
    tag=${name#*:} name=${name%%:*}
    if [[ $tag == - ]]; then
      put_source "$dir/$name" lf
    else
      overlap_source "$dir/$name" "$tag"
    fi
    overlap_page "$name" "$tag" >"$work/$name.$tag.expected"
    { cat "$work/$name.$tag.expected" && printf '%b' "$PAGE_END"; } >"$work/$name.$tag.late"
  done
  local dialogues=() said_done said_waiting dialogue
  said_done=$(done_for s.htm)
  said_waiting=$(waiting_for_lock s.htm)
  for dialogue in "$said_done" "$said_waiting$said_done" "$said_done$said_waiting" \
    "$said_waiting$said_done$said_waiting"; do
    dialogues+=("$(printf '%b' "$prompt$dialogue")")
  done
  for ((pair = 0; pair < overlap_pairs; pair++)); do
    local in1 out1 in2 out2 first second line1 line2 status1 status2
    rm -f "$work"/in? "$work"/out?
    overlap_start "$dir" "$work" 1 in1 out1
    first=$!
    overlap_start "$dir" "$work" 2 in2 out2
    second=$!
    IFS= read -r -t 60 -u "$out1" line1
    IFS= read -r -t 60 -u "$out2" line2
    printf '%s\r\n1\r\n' "$2" >&"$in1"
    printf '%s\r\n1\r\n' "$4" >&"$in2"
    wait "$first"
    status1=$?
    wait "$second"
    status2=$?
    ((status1 == 0 && status2 == 0)) ||
      problems+=("pair $pair: the runs ended with $status1 and $status2")
    local out output known
    for out in "$line1:$out1" "$line2:$out2"; do
      output=$(printf '%s\n' "${out%%:*}" && overlap_rest "${out##*:}")
      known=0
      for dialogue in "${dialogues[@]}"; do
        [[ $output == "$dialogue" ]] && known=1
      done
      ((known)) ||
        problems+=("pair $pair: a run's standard output is $(printf %q "$output")")
    done
    exec {in1}>&- {out1}>&- {in2}>&- {out2}>&-
    masked "$dir/s.htm" >"$work/page"
    local whole=0 expected
    for expected in "$work"/*.expected "$work"/*.late; do
      cmp -s "$expected" "$work/page" && whole=1
    done
    ((whole)) || mixed=$((mixed + 1))
  done
  ((mixed == 0)) || problems+=("$mixed of $overlap_pairs pages mixed from both runs")
  report "overlapping runs of one page: $what ($overlap_pairs pairs)" "${problems[@]}"
}
overlapping_runs "one long source twice" s.c a s.c a
overlapping_runs "two long sources of one stem" s.c a s.h b
overlapping_runs "a short and a long source of one stem" s.c - s.h b

echo "$passed passed, $failed failed"
((failed == 0))
