#!/usr/bin/env bash
# Runs the Windows build of the tool under an emulator (Wine) in a real Windows console, inside a
# detached tmux session, for what only a console does and no pipe can: it delivers a typed name
# in its own code page (437 under Wine: é is byte 0x82, which code page 1252 reads as ‚). The run
# tests (run_*_test.cpp) drive the .exe through pipes for all else. One run per row below, each
# in a fresh scratch folder: the name and the answer to the closing pause are typed as keys, and
# the screen, the exit status and the folder's files are compared with what Windows gives. Each
# step waits for the screen with a deadline: a hang fails, naming its row.
#
#   bash tests/windows_console.sh EXE EMULATOR...     e.g. merindoltavex.exe env WINEPREFIX=... wine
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
export LC_ALL=C.UTF-8

# shellcheck source=tests/page_texts.sh
source "$(dirname "$0")/page_texts.sh"
page_texts PAGE_HEAD PAGE_TITLE PAGE_TITLE_END PAGE_BODY_START PAGE_TABLE_START PAGE_TABLE_REST \
  PAGE_FONT_END PAGE_TABLE_END PAGE_LINE_END PAGE_RULE PAGE_SIGNATURE PAGE_MAKER PAGE_LINK \
  PAGE_BODY_END PAGE_END CONSOLE_PROMPT CONSOLE_ANALYSED CONSOLE_VIEW CONSOLE_VIEW_END \
  CONSOLE_OPENING CONSOLE_FAILED || exit 1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows_console.XXXXXX")
# A server of the test's own, with no user configuration; a pane stays after its program ends,
# so that its last screen and exit status can be read.
tmx() { tmux -S "$scratch/tmux" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
passed=0 failed=0
# The screen shows a line without its trailing blanks.
pause_text=${CONSOLE_VIEW_END% }

# Prints the page that Windows gives for the title $1 and the body {x}, CR LF line ends, its
# colour digits as ######.
expected_page() { # TITLE
  local body="{$PAGE_TABLE_START######${PAGE_TABLE_REST}x$PAGE_FONT_END$PAGE_TABLE_END}$PAGE_LINE_END"
  printf '%b' "$PAGE_HEAD$PAGE_TITLE$1$PAGE_TITLE_END$PAGE_BODY_START$body$PAGE_RULE" \
    "$PAGE_SIGNATURE$1$PAGE_MAKER$PAGE_LINK$PAGE_BODY_END$PAGE_END" | sed 's/$/\r/; $s/\r$//'
}

# Every entry of folder $1 but $2, with its type and the digest of its contents.
snapshot() { # DIR PAGE
  (cd "$1" && find . -mindepth 1 ! -name "$2" -printf '%P %y\n' -type f -exec md5sum {} + |
    LC_ALL=C sort)
}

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

# Waits until the pane's program has ended or, where TEXT is given, its screen holds TEXT and
# the line end after it (the cursor at the start of a line: keys typed before it would be echoed
# on the text's line); false after the deadline.
wait_for() { # [TEXT]
  local end=$((SECONDS + limit))
  until ended || { [[ -n ${1-} ]] && screen | grep -qF "$1" &&
    [[ $(tmx display -p -t run '#{cursor_x}') == 0 ]]; }; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# Types text and Enter into the pane.
type_line() { # TEXT
  tmx send-keys -t run -l "$1" && tmx send-keys -t run Enter
}

# One run: SETUP in the empty folder, NAME typed, then 1 where the closing pause asks; the screen
# after the prompt is SCREEN (lines split at "/"), the exit status STATUS, the page PAGE (or -
# where none is written) with TITLE as its name. The rest of the folder is left as SETUP made it.
row() { # WHAT SETUP NAME SCREEN STATUS PAGE TITLE
  local what=$1 typed=$3 lines=$4 status=$5 page=$6 title=$7 problems=()
  local work="$scratch/$((passed + failed))"
  local dir="$work/run"
  mkdir -p "$dir" && (cd "$dir" && eval "$2") || problems+=("its setup failed")
  [[ $page == - ]] && page=""
  local before
  before=$(snapshot "$dir" "$page")
  # A shell keeps the exit status: tmux itself now and then never collects it.
  status_file="$work/status"
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  tmx new-session -d -s run -x 200 -y 50 -c "$dir" \
    sh -c 'status=$1; shift; "$@"; echo $? >"$status.part" && mv "$status.part" "$status"' \
    sh "$status_file" "${emulator[@]}" "$exe" \; set-option -t run remain-on-exit on
  if ! wait_for "$CONSOLE_PROMPT"; then
    problems+=("no prompt within ${limit}s")
  else
    type_line "$typed"
    if ! wait_for "$pause_text"; then
      problems+=("neither an end nor the closing pause within ${limit}s of the name")
    elif ! ended; then
      type_line 1
      wait_for || problems+=("no end within ${limit}s of the answer to the closing pause")
    fi
  fi
  local shown got
  shown=$(screen)
  got=$(cat "$status_file" 2>/dev/null)
  tmx kill-session -t run
  local expected="$CONSOLE_PROMPT"$'\n'"${lines//\//$'\n'}"
  [[ $shown == "$expected" ]] || problems+=("screen (- expected, + shown):" "$(
    diff <(echo "$expected") <(echo "$shown") | sed -n 's/^</  -/p; s/^>/  +/p')")
  [[ $got == "$status" ]] || problems+=("exit status ${got:-none}, not $status")
  [[ $(snapshot "$dir" "$page") == "$before" ]] || problems+=("files other than the page changed")
  if [[ -n $page ]] && ! cmp -s <(expected_page "$title") \
    <(sed -E "s/(${PAGE_TABLE_START})[0-9a-f]{6}/\1######/g" "$dir/$page"); then
    problems+=("page $page is not the one expected, colour digits masked")
  fi
  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
    echo "ok      $what"
  else
    failed=$((failed + 1))
    echo "FAILED  $what"
    printf '  %s\n' "${problems[@]}"
  fi
}

view="$CONSOLE_ANALYSED/${CONSOLE_VIEW}é.htm$pause_text"
row "code page name typed, its file opened" "printf '{x}\n' >é.c" é.c "é.c/$view/1" 0 é.htm '\x82.c'
row "code page name typed, the file that 1252 reads it as left alone" "printf '{x}\n' >‚.c" é.c \
  "é.c/${CONSOLE_OPENING}é.c$CONSOLE_FAILED" 255 - -

echo "$passed passed, $failed failed"
((failed == 0))
