#!/usr/bin/env bash
# Makes the release of the checked-out commit (HEAD) in OUTDIR, which must be empty or new:
#   merindoltavex-V.tar.gz                the tracked source, from which everything else is built
#   merindoltavex_V-1_amd64.deb           Debian package (CPack)
#   merindoltavex-V-1.x86_64.rpm          RPM package (CPack)
#   merindoltavex-V-linux-x86_64.tar.gz   bin/, share/man/ and share/doc/ as installed
#   merindoltavex-V-windows-x86_64.zip    the static merindoltavex.exe, README.txt and LICENSE.txt
#   merindoltavex-V-macos-universal.tar.gz  bin/ (one executable for Intel and Apple silicon),
#                                         share/man/ and share/doc/
#   SHA256SUMS                            over all of them
# V is the version in CMakeLists.txt's project(). The same commit and SOURCE_DATE_EPOCH (by
# default the commit's time) give the same bytes, wherever the checkout is. Run as root, it
# installs the Debian packages it needs.
# Usage: packaging/release.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: packaging/release.sh OUTDIR"
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -n "$(ls -A "$out")" ]; then
  echo "$out is not empty"
  exit 1
fi
cd "$(dirname "$0")/.."

# The same names, dates and modes on every machine.
export LC_ALL=C TZ=UTC
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# The .rpm takes each file's time only where it is later than the release's: a release date still
# to come would leave this build's own times in it.
if ((SOURCE_DATE_EPOCH > $(date +%s))); then
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH is in the future"
  exit 1
fi

needed="cmake:cmake make:make g++:g++ dpkg-shlibdeps:dpkg-dev rpmbuild:rpm zip:zip
        x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix"
needed="$needed npm:npm llvm-lipo-14:llvm-14" # the macOS tarball's
missing=
for pair in $needed; do
  command -v "${pair%%:*}" >/dev/null || missing="$missing ${pair#*:}"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages:$missing"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
fi
if [ -n "$(git status --porcelain)" ]; then
  echo "note: uncommitted changes are not released; the release is of HEAD"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake_quiet() { # runs cmake, showing its output only when it fails
  cmake "$@" >"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log"; exit 1; }
}

# The version, as CMake sees it in HEAD's CMakeLists.txt.
mkdir "$scratch/head"
git archive HEAD | tar -x -C "$scratch/head"
cmake_quiet -S "$scratch/head" -B "$scratch/head/build" -DBUILD_TESTING=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$scratch/head/build/CMakeCache.txt")
name=merindoltavex-$version
echo "== $name, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# The source tarball; everything else is built from it.
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$out/$name.tar.gz"
tar -xzf "$out/$name.tar.gz" -C "$scratch"
src=$scratch/$name

echo "== Linux: packages and tarball"
cmake_quiet -S "$src" -B "$scratch/linux" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DGZIP_MAN_PAGE=ON
cmake_quiet --build "$scratch/linux" -j2
(cd "$scratch/linux" && cpack -G "DEB;RPM" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; exit 1; }
cp "$scratch/linux/${name/-/_}-1_amd64.deb" "$scratch/linux/$name-1.x86_64.rpm" "$out/"

linux=$name-linux-x86_64
cmake_quiet --install "$scratch/linux" --prefix "$scratch/stage/$linux" --strip
tar -C "$scratch/stage" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux" | gzip -9n >"$out/$linux.tar.gz"

echo "== Windows: zip"
cmake_quiet -S "$src" -B "$scratch/windows" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
cmake_quiet --build "$scratch/windows" -j2 --target merindoltavex
mkdir "$scratch/zip"
x86_64-w64-mingw32-strip -o "$scratch/zip/merindoltavex.exe" "$scratch/windows/merindoltavex.exe"
# Windows' own line ends for the texts Notepad opens.
sed -e 's/\r$//' -e 's/$/\r/' "$src/README.md" >"$scratch/zip/README.txt"
sed -e 's/\r$//' -e 's/$/\r/' "$src/LICENSE" >"$scratch/zip/LICENSE.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$scratch/zip/"*
# Flat, so that Windows' "Extract All" gives one folder; -X: no Unix owners or extra times.
(cd "$scratch/zip" && zip -q -X -9 "$out/$name-windows-x86_64.zip" merindoltavex.exe README.txt \
  LICENSE.txt)

# The macOS tarball: bin/merindoltavex holds an x86_64 and an arm64 executable for macOS 11.7 or
# later, cross-built with Zig (packaging/macos/toolchain.cmake, which installs it with npm into
# MACOS_TOOLS: by default a scratch folder, or one kept from an earlier run to skip its install
# and its build of libc++). Linked with -s, they name no object file and so no build folder,
# which would change the linker's UUID. llvm-strip then drops their local symbols and signs the
# arm64 one anew, ad hoc, as the linker had; llvm-lipo joins the two unchanged.
macos_tarball() {
  echo "== macOS: universal tarball"
  local macos=$name-macos-universal cpu
  local tools=${MACOS_TOOLS:-$scratch/macos-tools}
  for cpu in x86_64 aarch64; do
    cmake_quiet -S "$src" -B "$scratch/macos-$cpu" \
      --toolchain "$src/packaging/macos/toolchain.cmake" -DMACOS_CPU=$cpu -DMACOS_TOOLS="$tools" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS=-s
    cmake_quiet --build "$scratch/macos-$cpu" -j2 --target merindoltavex
    # The signature names the file it is written for.
    mkdir "$scratch/macos-$cpu/stripped"
    llvm-strip-14 -o "$scratch/macos-$cpu/stripped/merindoltavex" \
      "$scratch/macos-$cpu/merindoltavex"
  done
  cmake_quiet --install "$scratch/macos-aarch64" --prefix "$scratch/stage/$macos"
  local universal=$scratch/stage/$macos/bin/merindoltavex
  llvm-lipo-14 -create "$scratch"/macos-{x86_64,aarch64}/stripped/merindoltavex -output "$universal"
  chmod 755 "$universal"
  tar -C "$scratch/stage" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$macos" | gzip -9n >"$out/$macos.tar.gz"
}
macos_tarball

cd "$out"
sha256sum "$name.tar.gz" "${name/-/_}-1_amd64.deb" "$name-1.x86_64.rpm" "$linux.tar.gz" \
  "$name-windows-x86_64.zip" "$name-macos-universal.tar.gz" >SHA256SUMS
echo "== $out"
ls -l --time-style=+ | sed 1d
cat SHA256SUMS
