#!/usr/bin/env bash
# Checks a release folder made by packaging/release.sh: its files, its packages linted, the .deb
# installed into a scratch root of its own (never this machine's package database), run, read
# and removed, the static Linux tarballs' tools run (natively where this machine runs their CPU's
# programs, else under qemu-user) and alone in a bare chroot, the x86_64 one checked as
# installed, the Windows zip's .exe run under Wine, the macOS executable read from its bytes, and
# release.sh run again from the unpacked source tarball: failing as it should, and giving the
# same bytes. The tools' pages are compared with REFERENCE_TOOL's page (colour digits masked), by
# default a tool built from the release's source tarball. Every check runs; a check that cannot
# run here is skipped with its reason. Ends with "release checks: N passed, N failed, N skipped"
# and exits 1 if any failed.
# Usage: [REFERENCE_TOOL=PATH] [I686_UNDER_QEMU=1|ON] packaging/check-release.sh OUTDIR
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: packaging/check-release.sh OUTDIR"
  exit 2
fi
out=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/packaging/install-packages.sh" release release-checks || exit 1
export LC_ALL=C TZ=UTC
rel=$(mktemp -d)
trap 'rm -rf "$rel"' EXIT
deb=$(echo "$out"/merindoltavex_*_amd64.deb)
rpm=$(echo "$out"/merindoltavex-*.x86_64.rpm)
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
name=merindoltavex-$version
checks_passed=0 checks_failed=0 checks_skipped=0
# The release's source, its files dated to the release, and the tool built from it where no
# reference is given.
tree=$rel/unpacked/$name
mkdir -p "$rel/unpacked/tmp dir"
tar -xzf "$out/$name.tar.gz" -C "$rel/unpacked" || exit 1
SOURCE_DATE_EPOCH=$(stat -c %Y "$tree/CMakeLists.txt") || exit 1
export SOURCE_DATE_EPOCH
reference_tool=${REFERENCE_TOOL:-}
if [ -z "$reference_tool" ]; then
  echo "-- the reference tool, built from $name.tar.gz"
  (cd "$tree" && cmake --preset release-linux -B "$rel/reference-build" >/dev/null &&
    cmake --build "$rel/reference-build" -j2 --target merindoltavex >/dev/null) || exit 1
  reference_tool=$rel/reference-build/merindoltavex
fi
check() { # WHAT COMMAND...: runs the command and counts it as passed or failed by its status
  local what=$1
  shift
  if "$@"; then
    checks_passed=$((checks_passed + 1))
    echo "ok      $what"
  else
    checks_failed=$((checks_failed + 1))
    echo "FAILED  $what"
  fi
}
skip() { # WHAT REASON: counts a check that cannot run here
  checks_skipped=$((checks_skipped + 1))
  echo "skipped $1: $2"
}
same() { # LABEL EXPECTED ACTUAL: compares two files byte for byte and shows how they differ
  cat "$2" >"$rel/expected" && cat "$3" >"$rel/actual" # each may be a pipe, read only once
  cmp -s "$rel/expected" "$rel/actual" || { echo "  $1 (- expected, + actual):" &&
    diff <(sed -n 'l 0' "$rel/expected") <(sed -n 'l 0' "$rel/actual") |
    sed -n 's/^</  -/p; s/^>/  +/p' | head -20 && false; }
}
mask() { sed -E "s/<table bgcolor='#[0-9a-f]{6}'/<table bgcolor='#######'/g" "$@"; }
crlf() { perl -pe 's/\n/\r\n/' "$@"; } # Windows' line ends; a last line with none keeps none
tarball_files() { # FOLDER MAN_PAGE: what tar -t lists of a tarball of the installed tool
  printf "$1/%s\n" "" bin/ bin/merindoltavex share/ share/doc/ share/doc/merindoltavex/ \
    share/doc/merindoltavex/{LICENSE,NEWS.md,README.md,docs/,docs/example.cpp,docs/example.png} \
    share/man/ share/man/man1/ "share/man/man1/$2"
}

linux_arches="aarch64 armhf i686 x86_64"
check "release.sh leaves exactly the release's files" same "file list" \
  <(printf '%s\n' SHA256SUMS "$name-1.x86_64.rpm" $(printf "$name-linux-%s.tar.gz " $linux_arches) \
    "$name-macos-universal.tar.gz" "$name-windows-x86_64.zip" "$name.tar.gz" "merindoltavex_$version-1_amd64.deb") \
  <(LC_ALL=C ls "$out")

echo "-- lintian -I --pedantic"
check "lintian: no error or warning" lintian -I --pedantic --fail-on error,warning "$deb"
echo "-- rpmlint"
# rpmlint fails for the missing signature; rpmlint_clean below allows that one error alone.
rpmlint -c "$tree/packaging/rpmlint.toml" "$rpm" >"$rel/rpmlint.log" 2>&1 || true
cat "$rel/rpmlint.log"
rpmlint_clean() { # one package checked, and its one error the missing signature
  grep -Eq '^ ?1 packages and 0 [a-z]+ checked; 1 errors, 0 warnings' "$rel/rpmlint.log" &&
    grep -Eq '^merindoltavex.x86_64: E: no-signature$' "$rel/rpmlint.log"
}
check "rpmlint: no error or warning but the missing signature" rpmlint_clean

# The dialogue on a small source, by the GCC build above and by each released tool.
printf 'int main() {\n  if (a < b) { return 0; }\n}\n' >"$rel/s.c"
mkdir "$rel/reference"
cp "$rel/s.c" "$rel/reference/"
(cd "$rel/reference" && printf 's.c\n1\n' | "$reference_tool" >/dev/null) ||
  { echo "the reference tool $reference_tool failed on s.c"; exit 1; }
# shellcheck source=tests/page_texts.sh
source "$root/tests/page_texts.sh"
page_texts CONSOLE_PROMPT CONSOLE_ANALYSED CONSOLE_VIEW CONSOLE_VIEW_END || exit 1
printf '%s\n' "$CONSOLE_PROMPT" "$CONSOLE_ANALYSED" "${CONSOLE_VIEW}s.htm$CONSOLE_VIEW_END" \
  >"$rel/said.expected"
mask "$rel/reference/s.htm" >"$rel/page.expected"
dialogue_checks() { # LABEL DIR COMMAND...: the command's run on s.c in the new folder DIR
  local label=$1 dir=$2
  shift 2
  mkdir -p "$dir" && cp "$rel/s.c" "$dir/"
  (cd "$dir" && { printf 's.c\n1\n' | "$@" >said && echo 0 || echo $?; } >status)
  check "$label: the dialogue" same "standard output" "$rel/said.expected" "$dir/said"
  check "$label: exit status 0" same "exit status" <(echo 0) "$dir/status"
  check "$label: the page" same "page s.htm, colour digits masked" "$rel/page.expected" \
    <(mask "$dir/s.htm")
}
# The release's date, from its NEWS.md's entry of its version: "## VERSION (YYYY-MM-DD)".
release_date=$(sed -n "s/^## ${version//./\\.} (\([0-9-]*\))\$/\1/p" "$tree/NEWS.md" | head -1)
man_checks() { # LABEL PAGE: man renders the page, its footer naming the version and the date
  MANPAGER=cat MANWIDTH=80 man -l "$2" >"$rel/man.txt" 2>"$rel/man.err" || true
  head -3 "$rel/man.txt" && tail -1 "$rel/man.txt"
  check "$1: the man page renders without a message" same "man's standard error" /dev/null \
    "$rel/man.err"
  check "$1: the man page's footer names the version and the release date" \
    grep -Eq "^merindoltavex $version +$release_date +MERINDOLTAVEX\(1\)\$" \
    <(tail -1 "$rel/man.txt")
}

# The .deb in a scratch root with a package database of its own: the packages it depends on are
# this machine's, so dpkg is told not to look for them there.
echo "-- dpkg --root: install"
droot=$rel/dpkg-root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/log"
touch "$droot/var/lib/dpkg/status" "$droot/var/lib/dpkg/available"
in_root() { dpkg --root="$droot" --log="$droot/var/log/dpkg.log" --force-depends "$@"; }
check "dpkg --root installs the .deb" in_root -i "$deb"
in_root -L merindoltavex >"$rel/listed"
installed_files() { # the regular files and links installed, as the package lists them
  local path
  while read -r path; do
    [ -d "$droot$path" ] || echo "$path"
  done <"$rel/listed"
}
check "the .deb's files" same "dpkg -L, folders left out" <(printf '%s\n' /usr/bin/merindoltavex \
  /usr/share/doc/merindoltavex/{NEWS.md,README.md,changelog.Debian.gz,copyright} \
  /usr/share/doc/merindoltavex/docs/{example.cpp,example.png} \
  /usr/share/lintian/overrides/merindoltavex /usr/share/man/man1/merindoltavex.1.gz | sort) \
  <(installed_files | sort)
dialogue_checks "installed tool" "$rel/installed" "$droot/usr/bin/merindoltavex"
# man finds the page by name in the root's manual; it is read with -l, as a page formatted
# earlier may be cached.
check "man -w merindoltavex: the installed page" same "man -w" \
  <(echo "$droot/usr/share/man/man1/merindoltavex.1.gz") \
  <(MANPATH="$droot/usr/share/man" man -w merindoltavex)
man_checks "installed tool" "$droot/usr/share/man/man1/merindoltavex.1.gz"
check "installed README: every relative link leads to a file" \
  bash "$tree/tests/docs_check.sh" "$droot/usr/share/doc/merindoltavex"
echo "-- dpkg --root: remove"
check "dpkg --root removes the package" in_root -r merindoltavex
left_behind() { # every path the package listed that is still there
  local path
  while read -r path; do
    [ "$path" = /. ] || [ ! -e "$droot$path" ] || [ -d "$droot$path" ] || echo "$path"
  done <"$rel/listed"
}
check "dpkg -r leaves nothing of the package behind" same "left behind" /dev/null <(left_behind)
check "dpkg -r leaves no folder of the package behind" same "folders left" /dev/null \
  <(find "$droot" -mindepth 1 -path "$droot/var" -prune -o -print)

echo "-- the static Linux tarballs"
static_start=$SECONDS
# Each ELF machine as readelf names it, and the qemu-user that runs the tool where this machine
# does not (a kernel may run no 32-bit x86 program).
declare -A machine=([x86_64]="Advanced Micro Devices X86-64" [aarch64]=AArch64 [armhf]=ARM
  [i686]="Intel 80386")
declare -A qemu=([x86_64]=qemu-x86_64 [aarch64]=qemu-aarch64 [armhf]=qemu-arm [i686]=qemu-i386)
static() { # BINARY: an ELF file with no program interpreter and no shared library
  readelf -lW "$1" >"$rel/segments" && readelf -dW "$1" >"$rel/dynamic" &&
    ! grep -q INTERP "$rel/segments" && ! grep -q NEEDED "$rel/dynamic"
}
runs_here() { # BINARY: this machine starts the program (bash gives 126 where it cannot)
  (cd "$rel" && "$1" </dev/null >/dev/null 2>&1)
  [ $? -ne 126 ]
}
chroot_refused=
chroot / /bin/true 2>/dev/null || chroot_refused="chroot is refused here"
for arch in $linux_arches; do
  folder=$name-linux-$arch
  tar -xzf "$out/$folder.tar.gz" -C "$rel"
  bin=$rel/$folder/bin/merindoltavex
  file "$bin"
  check "$arch tarball: its files" same "tar -t" <(tarball_files "$folder" merindoltavex.1.gz) \
    <(tar -tzf "$out/$folder.tar.gz")
  check "$arch tarball: a static tool" static "$bin"
  check "$arch tarball: a tool for its CPU" same "machine" <(echo "${machine[$arch]}") \
    <(readelf -hW "$bin" | sed -n 's/^ *Machine: *//p')
  runner=()
  if [[ $arch == i686 && ${I686_UNDER_QEMU:-} =~ ^(1|[Oo][Nn])$ ]] || ! runs_here "$bin"; then
    runner=("${qemu[$arch]}")
  fi
  echo "$arch tarball's tool: run ${runner:+under }${runner:-natively}"
  dialogue_checks "$arch tarball's tool" "$rel/run-$arch" "${runner[@]}" "$bin"
  # With no C library to load: the tool alone in the root folder of a chroot, beside the static
  # qemu-user that runs it where this machine does not.
  bare=$rel/bare-$arch
  mkdir "$bare"
  cp "$bin" "$bare/"
  in_chroot=(chroot "$bare")
  if ((${#runner[@]})); then
    cp "$(command -v "${runner[0]}-static")" "$bare/" && in_chroot+=("/${runner[0]}-static")
  fi
  if [ -n "$chroot_refused" ]; then
    skip "$arch tarball's tool alone in a chroot" "$chroot_refused"
  else
    dialogue_checks "$arch tarball's tool alone in a chroot" "$bare" "${in_chroot[@]}" /merindoltavex
  fi
done
check "armhf tarball: hard-float calls" grep -q 'hard-float ABI' \
  <(readelf -hW "$rel/$name-linux-armhf/bin/merindoltavex")
# The x86_64 tarball installed as README says, under a prefix of its own.
prefix=$rel/prefix
mkdir "$prefix"
cp -r "$rel/$name-linux-x86_64/." "$prefix/"
dialogue_checks "x86_64 tarball installed" "$rel/installed-x86_64" "$prefix/bin/merindoltavex"
check "x86_64 tarball installed: man -w finds its page through PATH" same "man -w" \
  <(echo "$prefix/share/man/man1/merindoltavex.1.gz") \
  <(env -u MANPATH PATH="$prefix/bin:$PATH" man -w merindoltavex)
man_checks "x86_64 tarball installed" "$prefix/share/man/man1/merindoltavex.1.gz"
echo "static tarballs: $((SECONDS - static_start)) s"

echo "-- Windows .exe from the zip, under Wine"
unzip -q "$out/$name-windows-x86_64.zip" -d "$rel/windows"
check "Windows zip: README.txt is packaging/README-windows.txt in CR LF line ends" same README.txt \
  <(crlf "$tree/packaging/README-windows.txt") "$rel/windows/README.txt"
cp "$rel/s.c" "$rel/windows/"
# shellcheck source=cmake/wine.sh
source "$root/cmake/wine.sh"
wine_setup "$rel/wine" && wine_start </dev/null >/dev/null 2>&1
(cd "$rel/windows" && { printf 's.c\n1\n' | timeout 300 "$wine" ./merindoltavex.exe >said 2>/dev/null &&
  echo 0 || echo $?; } >status)
wine_end
check "Windows .exe: the dialogue, in CR LF line ends" same "standard output" \
  <(crlf "$rel/said.expected") "$rel/windows/said"
check "Windows .exe: exit status 0" same "exit status" <(echo 0) "$rel/windows/status"
check "Windows .exe: the page, in CR LF line ends" same "page s.htm, colour digits masked" \
  <(crlf "$rel/page.expected") <(mask "$rel/windows/s.htm")

echo "-- macOS tarball: its files, and its executable read from its bytes (nothing runs it here)"
macos=$name-macos-universal
check "macOS tarball: its files" same "tar -t" <(tarball_files "$macos" merindoltavex.1) \
  <(tar -tzf "$out/$macos.tar.gz")
tar -xzf "$out/$macos.tar.gz" -C "$rel"
check "macOS tarball: universal x86_64 and arm64, stripped, for macOS 11.7, signed arm64" \
  python3 "$tree/tests/macos_check.py" "$rel/$macos/bin/merindoltavex" x86_64 arm64 --stripped

echo "-- release.sh from the unpacked source tarball"
again_start=$SECONDS
# Without .git or SOURCE_DATE_EPOCH it says what it needs, and makes no OUTDIR.
(cd "$tree" && { env -u SOURCE_DATE_EPOCH bash packaging/release.sh "$rel/no date" >said 2>&1 &&
  echo 0 || echo $?; } >status)
check "no .git and no SOURCE_DATE_EPOCH: one message, exit status 1" same "output and status" \
  <(echo "$tree has no .git: set SOURCE_DATE_EPOCH to the release's time in seconds; an" \
    "unpacked release tarball's files carry it: SOURCE_DATE_EPOCH=\$(stat -c %Y CMakeLists.txt)"
    echo 1) <(cat "$tree/said" "$tree/status")
check "no .git and no SOURCE_DATE_EPOCH: no OUTDIR made" test ! -e "$rel/no date"
rm "$tree/said" "$tree/status"
# A step that fails after the source tarball is made (cpack here) leaves OUTDIR empty.
mkdir "$rel/failing"
printf '#!/bin/sh\nexit 1\n' >"$rel/failing/cpack"
chmod +x "$rel/failing/cpack"
(cd "$tree" && { PATH="$rel/failing:$PATH" bash packaging/release.sh "$rel/failed" \
  >"$rel/failed.said" && echo 0 || echo $?; } >"$rel/failed.status")
check "a failed release: exit status 1, at the packages" same "exit status and last step" \
  <(printf '1\n== Linux: packages\n') <(cat "$rel/failed.status" && grep '^==' "$rel/failed.said" |
  tail -1)
check "a failed release leaves OUTDIR there and empty" same "OUTDIR's files" /dev/null \
  <(ls -A "$rel/failed" 2>&1)
# A whole release with spaces in TMPDIR and OUTDIR, under a umask that OUTDIR must not take.
(cd "$tree" && umask 077 && TMPDIR="$rel/unpacked/tmp dir" bash packaging/release.sh \
  "$rel/again and again")
check "the second release has the same SHA256SUMS" same SHA256SUMS "$out/SHA256SUMS" \
  "$rel/again and again/SHA256SUMS"
check "the second release's files match its SHA256SUMS" \
  bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' - "$rel/again and again"
check "OUTDIR is made under release.sh's own umask" same "OUTDIR's mode" <(echo drwxr-xr-x) \
  <(stat -c %A "$rel/again and again")
check "release.sh leaves nothing in TMPDIR" same "left in TMPDIR" /dev/null \
  <(ls -A "$rel/unpacked/tmp dir")
echo "release.sh from the source tarball, three runs: $((SECONDS - again_start)) s"
echo "release checks: $checks_passed passed, $checks_failed failed, $checks_skipped skipped"
((checks_failed == 0))
