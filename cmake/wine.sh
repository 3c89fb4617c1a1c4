# shellcheck shell=sh
# Wine as everything here runs the Windows build: found one way, quiet and unattended, in a
# prefix of the caller's own, one server kept up for a session. cmake/windows.cmake and the Windows
# tests' session (tests/CMakeLists.txt) run this script; packaging/check-release.sh and
# bench/run.sh source it and call wine_setup, wine_start and wine_end.
#   sh cmake/wine.sh print          wine's path, its server's, then the environment of a run,
#                                   one a line; nothing where Wine is not installed
#   sh cmake/wine.sh start [LIB]    (WINEPREFIX set) wine_start, its output closed
#   sh cmake/wine.sh end            (WINEPREFIX set) wine_end

# The environment of every run: no debug channels on standard error, and neither Mono nor Gecko
# to install.
wine_environment="WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml="

# Sets wine and wineserver to Wine's loader of 64-bit programs and its server; false where Wine
# is not installed. Debian keeps wine64 out of PATH.
wine_find() {
  for wine in "$(command -v wine64)" /usr/lib/wine/wine64 "$(command -v wine)"; do
    [ -n "$wine" ] && [ -x "$wine" ] && break
  done
  for wineserver in "${wine%/*}/wineserver64" "${wine%/*}/wineserver" "$(command -v wineserver)"; do
    [ -n "$wineserver" ] && [ -x "$wineserver" ] && break
  done
  [ -x "$wine" ] && [ -x "$wineserver" ]
}

# Finds Wine and exports the environment of a run in the prefix PREFIX; false without Wine.
wine_setup() { # PREFIX
  wine_find || return 1
  # shellcheck disable=SC2086,SC2163 # the assignments, one a word
  export WINEPREFIX="$1" $wine_environment
}

# Starts the prefix's one server, with the library LIB loaded into it where one is given (the
# Windows tests' failing_locks.cpp), and makes the prefix where there is none. The server ends
# 30 s after its last program.
wine_start() { # [LIB]
  "$wineserver" -k 2>/dev/null || true
  mkdir -p "$WINEPREFIX" &&
    if [ -n "${1-}" ]; then LD_PRELOAD=$1 "$wineserver" -p30; else "$wineserver" -p30; fi &&
    "$wine" wineboot
}

# Ends the prefix's server and its programs.
wine_end() {
  "$wineserver" -k 2>/dev/null || true
}

case ${0##*/} in
wine.sh)
  wine_find || exit 0
  case ${1-} in
  print)
    # shellcheck disable=SC2086 # the assignments, one a word
    printf '%s\n' "$wine" "$wineserver" $wine_environment
    ;;
  # Wine's server and services keep the output of the run that starts them open until they end,
  # and CTest waits for that output to close.
  start) wine_start "${2-}" </dev/null >/dev/null 2>&1 ;;
  end) wine_end ;;
  *) echo "usage: sh cmake/wine.sh print|start [LIB]|end" >&2 && exit 2 ;;
  esac
  ;;
esac
