#!/usr/bin/env bash
# Checks what a command can tell of the docs: that the README's test command fails when it runs
# no test and is the one .ci/run runs first; that README.md and CONTRIBUTING.md stay short; that
# the READMEs name the home page that project() sets; and that every relative link in the
# Markdown docs (and in the installed README of DOCDIR, where given) names a file that is there.
# Prints each fault and exits 1 if there is any; else says what it checked.
# Usage: tests/docs_check.sh [DOCDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
faults=0
fault() { # MESSAGE: reports one fault
  echo "docs: $1"
  faults=$((faults + 1))
}

# The command in the sh block after the README's "Build and test", and the one in .ci/run's
# readme_test, which must be its first leg.
readme_command=$(awk '/^Build and test/ {found = 1} found && /^```sh$/ {getline; print; exit}' \
  "$root/README.md")
ci_command=$(awk '/^readme_test\(\) \{$/ {getline; sub(/^ +/, ""); print; exit}' "$root/.ci/run")
ci_first=$(grep -m 1 '^leg ' "$root/.ci/run" || true)
if [ -z "$readme_command" ]; then
  fault "README.md: no sh block after \"Build and test\""
elif [[ $readme_command != *" --no-tests=error"* ]]; then
  fault "README.md's test command can pass with no test run: it needs ctest --no-tests=error"
elif [ "$readme_command" != "$ci_command" ]; then
  fault "README.md's test command is not .ci/run's readme_test:"
  echo "  README.md: $readme_command"
  echo "  .ci/run:   $ci_command"
fi
if [[ $ci_first != *" readme_test" ]]; then
  fault ".ci/run's first leg is not readme_test: $ci_first"
fi

# README.md and CONTRIBUTING.md are read whole by newcomers: each stays within this many bytes.
max_bytes=10000
sizes=()
for doc in README.md CONTRIBUTING.md; do
  size=$(wc -c <"$root/$doc")
  sizes+=("$doc $size")
  ((size <= max_bytes)) || fault "$doc has $size bytes, more than $max_bytes"
done

# The home page is set once, by project()'s HOMEPAGE_URL. README.md names it once, and so does the
# Windows README.txt, which the release copies from packaging/ as it is.
homepage=$(sed -n 's/.*HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")
if [ -z "$homepage" ]; then
  fault "CMakeLists.txt: project() sets no HOMEPAGE_URL"
else
  for doc in README.md packaging/README-windows.txt; do
    count=$(grep -oF -- "$homepage" "$root/$doc" | wc -l || true) # grep fails where it finds none
    ((count == 1)) || fault "$doc names the home page $homepage $count times, not once"
  done
fi

# Checks that every relative link target in Markdown file $1 exists beside it (anchors dropped).
links=0 linked_docs=0
check_links() {
  local file=$1 dir target
  dir=$(dirname "$file")
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue
    links=$((links + 1))
    [ -e "$dir/$target" ] || fault "$file: the link to $target leads nowhere"
  done < <(grep -o '\]([^)]*)' "$file" | sed 's/^](\(.*\))$/\1/')
  linked_docs=$((linked_docs + 1))
}
for doc in README.md CONTRIBUTING.md NEWS.md RELEASING.md bench/README.md; do
  check_links "$root/$doc"
done
if [ $# -ge 1 ]; then
  if [ -f "$1/README.md" ]; then
    check_links "$1/README.md"
  else
    fault "no README.md in $1"
  fi
fi
if ((faults == 0)); then
  echo "docs: README's test command is .ci/run's first leg; ${sizes[0]} and ${sizes[1]} bytes," \
    "at most $max_bytes each; the home page named once in each README; $links relative links in" \
    "$linked_docs docs lead to files"
fi
((faults == 0))
