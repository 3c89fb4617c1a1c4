# shellcheck shell=bash
# What the scripts that drive the Windows build under an emulator share: what a run says, the
# expected page, the folder's snapshot, the table of rows and the report. Sourced by
# windows_runs.sh, windows_console.sh and windows_locks.sh, which set `scratch`; the first two
# define run_row before calling run_table.

passed=0 failed=0

# shellcheck source=tests/page_texts.sh
source "$(dirname "${BASH_SOURCE[0]}")/page_texts.sh"
page_texts PAGE_HEAD PAGE_TITLE PAGE_TITLE_END PAGE_BODY_START PAGE_TABLE_START PAGE_TABLE_REST \
  PAGE_FONT_END PAGE_TABLE_END PAGE_LINE_END PAGE_RULE PAGE_SIGNATURE PAGE_MAKER PAGE_LINK \
  PAGE_BODY_END PAGE_END || exit 1
# A block's table as a page shows it with its colour digits masked, and its end with the "}".
# shellcheck disable=SC2034 # used by the scripts that source this one
table_open="$PAGE_TABLE_START######$PAGE_TABLE_REST"
# shellcheck disable=SC2034
table_close="$PAGE_FONT_END$PAGE_TABLE_END}"

# Prints the page that Windows gives for the name $1 as the page shows it (before escaping) and
# the body $2, both with printf's \n and \xHH, every line end CRLF.
expected_page() { # NAME BODY
  local name expected
  name=$(printf '%s' "$1" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g')
  expected="$PAGE_HEAD$PAGE_TITLE$name$PAGE_TITLE_END$PAGE_BODY_START$2"
  expected+="$PAGE_RULE$PAGE_SIGNATURE$name$PAGE_MAKER$PAGE_LINK$PAGE_BODY_END$PAGE_END"
  expected=$(printf '%b' "$expected" && echo .)
  expected=${expected%.}
  printf '%s' "${expected//$'\n'/$'\r\n'}"
}

# What a run says, with printf's \r\n: its prompt, once page $1 is written, and before it
# waits for the lock of page $1.
# shellcheck disable=SC2034
prompt='Please enter a file name to anaylise\r\n'
done_for() { # PAGE
  printf 'Scope analysed\\r\\nPlease view %s To see the results \\r\\n' "$1"
}

waiting_for_lock() { # PAGE
  printf 'Waiting for %s, which another run or program has locked\\r\\n' "$1"
}

# Tells what a run that has not ended was waiting for, by the last line on its console $1.
waiting_for() { # OUTPUT
  local last
  last=$(tr -d '\r' <"$1" | tail -n 1)
  case $last in
  '') echo "it had written nothing, not even the prompt" ;;
  "${prompt%\\r\\n}") echo "it stopped after its prompt, with the name typed" ;;
  *' To see the results ') echo "it was at the closing pause, its answer typed" ;;
  *) echo "its last line was: $last" ;;
  esac
}

# Prints the page file $1 with its colour digits masked.
masked() {
  sed -E "s/${PAGE_TABLE_START}[0-9a-f]{6}/${PAGE_TABLE_START}######/g" "$1"
}

# Every entry of folder $1 but $2, with its type, link count and the digest of its contents (for
# a link to a file, of the file's).
snapshot() {
  (cd "$1" && find . -mindepth 1 ! -name "$2" -printf '%P %y %n\n' | LC_ALL=C sort &&
    find . -mindepth 1 -xtype f ! -name "$2" -exec md5sum {} + | LC_ALL=C sort)
}

# Shows two files' difference with every byte visible (\r, \000, $ at each line end).
show_diff() { # LABEL EXPECTED ACTUAL
  echo "  $1 (- expected, + actual):"
  diff <(sed -n 'l 0' "$2") <(sed -n 'l 0' "$3") | sed -n 's/^</  -/p; s/^>/  +/p' | head -40
}

# Counts and prints one case: ok where no problem is given, else FAILED and the problems.
report() { # WHAT [PROBLEM...]
  local what=$1
  shift
  if (($# == 0)); then
    passed=$((passed + 1))
    echo "ok      $what"
  else
    failed=$((failed + 1))
    echo "FAILED  $what"
    printf '  %s\n' "$@"
  fi
}

# Makes the emulator's prefix where there is none yet, outside the timed rows: runs EXE once,
# with no input, and reports it only where it does not end.
first_run() { # EXE EMULATOR...
  local limit=300 # seconds: making a prefix takes long
  # shellcheck disable=SC2154 # set by the script that sources this one
  mkdir "$scratch/first"
  (cd "$scratch/first" && timeout "${limit}s" "${@:2}" "$1" </dev/null >/dev/null 2>&1)
  (($? != 124)) || report "the first run, at the end of its input" "no end within ${limit}s"
}

# Calls run_row with the fields of each row of $2, split at " | "; a row without $1 fields fails.
run_table() { # FIELDS ROWS
  local row fields
  while IFS= read -r row; do
    fields=()
    while [[ $row == *' | '* ]]; do
      fields+=("${row%% | *}")
      row=${row#* | }
    done
    fields+=("$row")
    if ((${#fields[@]} != $1)); then
      report "table row with ${#fields[@]} fields, not $1: ${fields[0]}" "its fields are off"
      continue
    fi
    run_row "${fields[@]}"
  done <<<"$2"
}
