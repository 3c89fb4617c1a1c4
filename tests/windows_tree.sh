#!/usr/bin/env bash
# Runs the Windows build of merindoltavex-tree under an emulator (Wine) on a scratch tree whose
# names no one code page holds (CJK, Latin and Cyrillic letters in one path), with `\` in SOURCE:
# its summary, its pages (CRLF line ends, the path in UTF-8 as the page's name), the index's
# links, a second run into the same OUTPUT, and a usage error.
#
#   bash tests/windows_tree.sh EXE EMULATOR...     e.g. merindoltavex-tree.exe env wine
set -u
if (($# < 2)); then
  echo "usage: $0 EXE EMULATOR..." >&2
  exit 2
fi
exe=$(realpath "$1")
shift
emulator=("$@")
limit=60 # seconds for one run
# Wine keeps names on the disk in UTF-8; its prefix and server are the session's (cmake/wine.sh).
export LC_ALL=C.UTF-8

# shellcheck source=tests/page_texts.sh
source "$(dirname "$0")/page_texts.sh"
page_texts PAGE_HEAD PAGE_TITLE PAGE_TITLE_END PAGE_BODY_START PAGE_TABLE_START PAGE_TABLE_REST \
  PAGE_FONT_END PAGE_TABLE_END PAGE_LINE_END PAGE_RULE PAGE_SIGNATURE PAGE_MAKER PAGE_LINK \
  PAGE_BODY_END PAGE_END || exit 1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows_tree.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0
# A block's table as a page shows it with its colour digits masked, and its end with the "}".
table_open="$PAGE_TABLE_START######$PAGE_TABLE_REST"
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

# Prints the page file $1 with its colour digits masked.
masked() {
  sed -E "s/${PAGE_TABLE_START}[0-9a-f]{6}/${PAGE_TABLE_START}######/g" "$1"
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

odd=$'\xe6\xbc\xa2\xe5\xad\x97/\xc3\xa9\xe2\x82\xac \xd0\xb6.c' # 漢字/é€ ж.c
odd_link='%E6%BC%A2%E5%AD%97/%C3%A9%E2%82%AC%20%D0%B6.c.htm'
work=$scratch/tree
mkdir -p "$work/src/${odd%/*}"
printf 'int f() {\r\n  return a < b;\r\n}\r\n' >"$work/src/$odd"
printf '{' >"$work/src/open.c"
# The source's CR LF pairs are one line end each, as in the tool's page.
body="int f() {${table_open}${PAGE_LINE_END}  return a &lt; b;${PAGE_LINE_END}"
body+="${table_close}${PAGE_LINE_END}"

# Runs the program in $work with the arguments given; its output in $work/stdout and $work/stderr.
run() {
  (cd "$work" && timeout "${limit}s" "${emulator[@]}" "$exe" "$@" </dev/null >"$work/stdout" \
    2>"$work/stderr")
}

for pass in first second; do
  problems=()
  run '.\src' out
  status=$?
  ((status == 0)) || problems+=("exit status $status, not 0: $(cat "$work/stderr")")
  summary=$'2 of 2 pages made in out, 0 skipped; index: out\\index.html\r'
  [[ $(cat "$work/stdout") == "$summary" ]] || problems+=("summary: $(cat -v "$work/stdout")")
  expected_page "$odd" "$body" >"$scratch/expected"
  masked "$work/out/$odd.htm" >"$scratch/actual" 2>/dev/null
  cmp -s "$scratch/expected" "$scratch/actual" ||
    problems+=("$(show_diff "the page of $odd" "$scratch/expected" "$scratch/actual")")
  grep -qF "<a href=\"$odd_link\">" "$work/out/index.html" 2>/dev/null ||
    problems+=("the index has no link $odd_link")
  leftovers=$(find "$work/out" -name '*.tmp')
  [[ -z $leftovers ]] || problems+=("temporary files left: $leftovers")
  report "$pass run: a name in no one code page, \\ in SOURCE" "${problems[@]}"
done

run
status=$?
problems=()
((status == 2)) || problems+=("exit status $status, not 2")
[[ $(tr -d '\r' <"$work/stderr") == $'merindoltavex-tree: missing SOURCE and OUTPUT\nTry \'merindoltavex-tree --help\'.' ]] ||
  problems+=("standard error: $(cat -v "$work/stderr")")
report "no SOURCE: a usage error" "${problems[@]}"

echo "$passed passed, $failed failed"
((failed == 0))
