#!/usr/bin/env bash
# Runs the Windows build of the tool under an emulator (Wine) in a real Windows console, inside a
# detached tmux session, for what only a console does: it delivers a typed name in its own code
# page (437 under Wine: é is byte 0x82, which code page 1252 reads as ‚). One row of the table
# below per run, each in a fresh scratch folder: the name and the answer to the closing pause are
# typed as keys, and the screen, the exit status and the folder's files are compared with what
# Windows gives. Each step waits for the screen with a deadline: a hang fails, naming its row.
#
#   bash tests/windows_console.sh EXE EMULATOR...     e.g. merindoltavex.exe env WINEDEBUG=-all wine
set -u
if (($# < 2)); then
  echo "usage: $0 EXE EMULATOR..." >&2
  exit 2
fi
if ! command -v tmux >/dev/null; then
  echo "FAILED  tmux is needed to drive a console, and is not installed"
  exit 1
fi
exe=$(realpath "$1")
shift
emulator=("$@")
limit=60 # seconds for one step of a run
# Keys are typed in UTF-8, and Wine keeps names on the disk in UTF-8.
export WINEDEBUG=-all LC_ALL=C.UTF-8

# shellcheck source=tests/windows_common.sh
source "$(dirname "$0")/windows_common.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows_console.XXXXXX")
# A server of the test's own, with no user configuration; a pane stays after its program ends,
# so that its last screen and exit status can be read.
tmx() { tmux -S "$scratch/tmux" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$scratch"' EXIT

prompt='Please enter a file name to anaylise'
pause_text='To see the results'

# One run per row, fields split at " | ":
#   what | setup, run in the empty scratch folder | name typed, then Enter
#   | the screen after the prompt, lines split at "/" | exit status
#   | page, or - where none is written | the page's name in it and its body (printf's \xHH, \n)
# The answer to the closing pause, 1 and Enter, is typed once the screen asks for it. A row with
# no page leaves the folder exactly as its setup made it; one with a page leaves the rest so.
rows=$(
  cat <<EOF
code page name typed, its file opened | printf '{x}\n' >é.c | é.c | é.c/Scope analysed/Please view é.htm $pause_text/1 | 0 | é.htm | \x82.c | {${table_open}x${table_close}$PAGE_LINE_END
code page name typed, the file that 1252 reads it as left alone | printf '{x}\n' >‚.c | é.c | é.c/Opening of é.c Failed | 255 | - | - | -
EOF
)

# The pane's text from the start of its history, each line without its trailing blanks, without
# tmux's own line on an ended program and the blank lines at the end.
screen() {
  tmx capture-pane -p -S - -t run | sed 's/[[:space:]]*$//; /^Pane is dead (/d' |
    sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# Tells whether the run has ended: its exit status is in the file status_file, and its pane is
# dead, so that all that the console wrote is on the screen.
ended() {
  [[ -s $status_file && $(tmx display -p -t run '#{pane_dead}') == 1 ]]
}

# Tells whether the screen holds text and the line end written after it: the cursor, asked
# after the text is seen, is at the start of a line. Keys typed before the line end is shown
# would be echoed on the text's line.
shows_line() { # TEXT
  screen | grep -qF "$1" && [[ $(tmx display -p -t run '#{cursor_x}') == 0 ]]
}

# Waits until the pane's program has ended or, where TEXT is given, its screen holds TEXT and
# the line end after it; false after the deadline.
wait_for() { # [TEXT]
  local end=$((SECONDS + limit))
  until ended || { [[ -n ${1-} ]] && shows_line "$1"; }; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# Types text and Enter into the pane.
type_line() { # TEXT
  tmx send-keys -t run -l "$1" && tmx send-keys -t run Enter
}

status_file=
run_row() { # WHAT SETUP TYPED SCREEN STATUS PAGE TITLE BODY
  local what=$1 setup=$2 typed=$3 lines=$4 status=$5 page=$6 title=$7 body=$8
  local work="$scratch/$((passed + failed))" problems=()
  local dir="$work/run"
  mkdir -p "$dir" && (cd "$dir" && eval "$setup") || problems+=("its setup failed")
  [[ $page == - ]] && page=""
  local before
  before=$(snapshot "$dir" "$page")

  # A shell keeps the exit status: tmux itself now and then never collects it (the program
  # stays a zombie).
  status_file="$work/status"
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  tmx new-session -d -s run -x 200 -y 50 -c "$dir" \
    sh -c 'status=$1; shift; "$@"; echo $? >"$status.part" && mv "$status.part" "$status"' \
    sh "$status_file" "${emulator[@]}" "$exe" \; set-option -t run remain-on-exit on
  if ! wait_for "$prompt"; then
    problems+=("no prompt within ${limit}s")
  else
    type_line "$typed"
    if ! wait_for "$pause_text"; then
      problems+=("neither an end nor the closing pause within ${limit}s of the name")
    elif ! ended; then
      type_line 1
      wait_for ||
        problems+=("no end within ${limit}s of the answer to the closing pause")
    fi
  fi
  local shown got
  shown=$(screen)
  got=$(cat "$status_file" 2>/dev/null)
  tmx kill-session -t run

  local expected="$prompt"$'\n'"${lines//\//$'\n'}"
  [[ $shown == "$expected" ]] ||
    problems+=("$(echo "  screen (- expected, + shown):" &&
      diff <(echo "$expected") <(echo "$shown") | sed -n 's/^</  -/p; s/^>/  +/p')")
  [[ $got == "$status" ]] || problems+=("exit status ${got:-none}, not $status")
  [[ $(snapshot "$dir" "$page") == "$before" ]] ||
    problems+=("$(echo "  files other than the page changed:" &&
      diff <(echo "$before") <(snapshot "$dir" "$page") | sed 's/^/    /')")
  if [[ -n $page ]]; then
    if [[ ! -f $dir/$page ]]; then
      problems+=("no page $page")
    else
      expected_page "$title" "$body" >"$work/page.expected"
      masked "$dir/$page" >"$work/page"
      cmp -s "$work/page.expected" "$work/page" ||
        problems+=("$(show_diff "page $page, colour digits masked" "$work/page.expected" "$work/page")")
    fi
  fi

  report "$what" "${problems[@]}"
}

first_run "$exe" "${emulator[@]}"
run_table 8 "$rows"

echo "$passed passed, $failed failed"
((failed == 0))
