#!/usr/bin/env bash
# packaging/install-packages.sh takes each use's name as it is, never as a pattern: a name that
# is not a use's whole name is refused, with nothing installed, even after a use that is one.
set -uo pipefail
script=$(dirname "$0")/../packaging/install-packages.sh
rows=("rel.*" "tests|bench" "test" "tests rel.*")
failed=0
for uses in "${rows[@]}"; do
  # shellcheck disable=SC2086 # each row is a list of uses
  out=$(bash "$script" $uses)
  status=$?
  want="$(dirname "$script")/apt-packages.txt has no use named ${uses##* }"
  if [ $status -ne 2 ] || [ "$out" != "$want" ]; then
    echo "install-packages.sh $uses: exit $status, said: $out (want exit 2: $want)"
    failed=$((failed + 1))
  fi
done
echo "install-packages.sh: ${#rows[@]} rows, $failed failed"
((failed == 0))
