#!/usr/bin/env bash
# Installs the Debian packages that packaging/apt-packages.txt lists for each USE given, those not
# installed yet, and names them first; as another user than root it names them and exits 1. The macOS builds' npm is
# Debian's only where no npm is installed, as Debian's would not install beside another node.
# Usage: packaging/install-packages.sh USE...
set -euo pipefail
list=$(dirname "$0")/apt-packages.txt
missing=()
for use in "$@"; do
  # The use's name as it is, not as a pattern: "rel.*" names no use.
  line=$(awk -F: -v use="$use" '$1 == use' "$list")
  [ -n "$line" ] || { echo "$list has no use named $use"; exit 2; }
  for package in ${line#*:}; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  if [[ $use == macos || $use == release ]] && ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
  fi
done
((${#missing[@]})) || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}"
  exit 1
fi
echo "installing for $*: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -q "${missing[@]}"
