# shellcheck shell=bash
# Reads the page format's fixed texts from tests/page_format.h, where they are written once,
# into shell variables of the same names: PAGE_HEAD, PAGE_TITLE and the rest. Each keeps
# printf's %b form, "\n" standing for a line end, as its C string literal has it. Sourced by the
# scripts that check a page.

# Sets the variable NAME to the text of the header's NAME, for each NAME; false, naming the
# first text it cannot read, where the header has none on one line.
page_texts() { # NAME...
  local header name line text
  header="$(dirname "${BASH_SOURCE[0]}")/page_format.h"
  for name; do
    if ! line=$(grep -E "^#define $name \".*\"" "$header"); then
      echo "FAILED  $header has no $name written as one string literal on one line"
      return 1
    fi
    text=${line#*\"}
    text=${text%\"*}
    printf -v "$name" '%s' "${text//\\\"/\"}"
  done
}
