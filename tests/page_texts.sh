# shellcheck shell=bash
# Reads the fixed texts of the page and of the console from tests/page_format.h and
# tests/console_texts.h, where they are written once, into shell variables of the same names:
# PAGE_HEAD, CONSOLE_PROMPT and the rest. Each keeps printf's %b form, "\n" standing for a line
# end, as its C string literal has it. Sourced by the scripts that check a page or a run's words.

# Sets the variable NAME to the text of the headers' NAME, for each NAME; false, naming the first
# text it cannot read, where the headers have none on one line.
page_texts() { # NAME...
  local folder name line text
  folder=$(dirname "${BASH_SOURCE[0]}")
  for name; do
    if ! line=$(grep -hE "^#define $name \".*\"" "$folder/page_format.h" "$folder/console_texts.h"); then
      echo "FAILED  $folder has no $name written as one string literal on one line"
      return 1
    fi
    text=${line#*\"}
    text=${text%\"*}
    printf -v "$name" '%s' "${text//\\\"/\"}"
  done
}
